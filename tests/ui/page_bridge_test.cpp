#include <string>

#include <gtest/gtest.h>

#include "platform/page_bridge/page_bridge.h"
#include "platform/page_bridge/page_url.h"
#include "platform/utilities/json.h"

namespace {

TEST(PageMessage, SplitsAtTheFirstNewlineAndKeepsTheArgumentsAsText)
{
    // The header is the JSON line before the first newline; the rest is the arguments.
    auto request = platform::parse_page_message(
        "{\"id\":12,\"cmd\":\"set_language\",\"page\":\"9f3a\"}\n{\"language\":\"a\\nb\"}\n");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->id, 12);
    EXPECT_EQ(request->page, "9f3a");
    EXPECT_EQ(request->command, "set_language");
    // The arguments keep their escaped \n and their trailing newline: only a real newline
    // character splits the message, and the argument text is never reparsed.
    EXPECT_EQ(request->args_text, "{\"language\":\"a\\nb\"}\n");
}

TEST(PageMessage, RefusesWhatIsNoHeader)
{
    // The header is refused when it is empty, has no newline, lacks cmd or page, has a string or
    // fractional id, repeats a key, is an array, or has a non-text page.
    for (const char* text :
         {"", "{\"id\":1,\"cmd\":\"x\",\"page\":\"p\"}", "{\"id\":1,\"page\":\"p\"}\n{}",
          "{\"id\":\"1\",\"cmd\":\"x\",\"page\":\"p\"}\n{}", "{\"id\":1.5,\"cmd\":\"x\",\"page\":\"p\"}\n{}",
          "{\"id\":1,\"cmd\":\"x\",\"id\":2,\"page\":\"p\"}\n{}", "[]\n{}",
          // no page load named, or not as a text
          "{\"id\":1,\"cmd\":\"x\"}\n{}", "{\"id\":1,\"cmd\":\"x\",\"page\":7}\n{}"})
        EXPECT_FALSE(platform::parse_page_message(text)) << text;
}

TEST(PageScripts, QuoteNamesAndPassValuesThrough)
{
    // Names and values are JSON-escaped, and AnswerKind::error becomes false in the script.
    EXPECT_EQ(platform::answer_script("p\"1", 3, platform::AnswerKind::error,
                                      platform::json_string_literal("it's \"bad\"\n")),
              "window.__LIRRA_IPC__.__answer(\"p\\\"1\", 3, false, \"it's \\\"bad\\\"\\n\")");
    EXPECT_EQ(platform::emit_script("say \"hi\"", "null"), "window.__LIRRA_IPC__.__emit(\"say \\\"hi\\\"\", null)");
    EXPECT_EQ(platform::subscribe_script("p", "e", 4, 9), "window.__LIRRA_IPC__.__subscribe(\"p\", \"e\", 4, 9)");
    EXPECT_EQ(platform::unsubscribe_script("p", "e", 4), "window.__LIRRA_IPC__.__unsubscribe(\"p\", \"e\", 4)");
    // Invalid UTF-8 cannot break the script.
    EXPECT_EQ(platform::json_string_literal("\xff"), "\"\xEF\xBF\xBD\"");
}

// A long answer (a history of thousands of records) reaches the page as JSON
// text for JSON.parse: the text inside is the value's JSON exactly, quotes,
// backslashes, line separators and all.
TEST(PageScripts, ALongAnswerIsHandedToJsonParseUnchanged)
{
    platform::Json records = platform::Json::array();
    // Each record carries quotes, a backslash, U+2028 and a newline, the characters most likely to
    // break a script literal.
    for (int i = 0; i < 2000; ++i)
        records.push_back({{"id", std::to_string(i)}, {"text", "Dictée \"" + std::to_string(i) + "\"\\ \u2028 fin\n"}});
    const std::string value = records.dump();
    // Staying above 64 KiB is meant to make answer_script take its JSON.parse form rather than
    // inline the value.
    ASSERT_GT(value.size(), 64u * 1024);

    const std::string script = platform::answer_script("p", 5, platform::AnswerKind::result, value);
    const std::string head = "window.__LIRRA_IPC__.__answer(\"p\", 5, true, JSON.parse(";
    ASSERT_TRUE(script.starts_with(head)) << script.substr(0, 80);
    ASSERT_TRUE(script.ends_with("))"));
    // Stripping the head and the closing "))" leaves the string literal; parsing it strictly must
    // give back the value's exact text.
    const std::string literal = script.substr(head.size(), script.size() - head.size() - 2);
    auto text = platform::parse_json_strict(literal);
    ASSERT_TRUE(text.has_value() && text->is_string()) << literal.substr(0, 80);
    EXPECT_EQ(text->get<std::string>(), value);

    // A short one stays a literal.
    EXPECT_EQ(platform::answer_script("p", 6, platform::AnswerKind::result, "[1,2]"),
              "window.__LIRRA_IPC__.__answer(\"p\", 6, true, [1,2])");
}

TEST(PageUrl, IndexIsTheRootAndOtherAddressesJoinIt)
{
    // index.html maps to the root, bare names get a leading slash, and full lirra URLs pass
    // through unchanged.
    EXPECT_EQ(platform::page_url("index.html"), "lirra://localhost/");
    EXPECT_EQ(platform::page_url("/recorder"), "lirra://localhost/recorder");
    EXPECT_EQ(platform::page_url("/credits"), "lirra://localhost/credits");
    EXPECT_EQ(platform::page_url("file"), "lirra://localhost/file");
    EXPECT_EQ(platform::page_url("configuration"), "lirra://localhost/configuration");
    EXPECT_EQ(platform::page_url("lirra://localhost/history"), "lirra://localhost/history");
}

} // namespace
