// The test host reads its lines as the app's page bridge reads a page's
// messages, and answers every line, hostile ones included, with a result or
// an error, then goes on serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

using test_env::HostClient;
using test_env::Json;
using test_env::TempEnvironment;

// A depth of a million is far past the 128-level limit named in the expected errors; one
// nested_arrays(million) string is 2 MB of text, and one nested_objects(million) string is about 6
// MB.
const std::size_t million = 1'000'000;

// Writes depth opening brackets, then as many closing ones, so the text is always balanced with an
// empty innermost list; depth 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Writes one {"a": opener per level, a 1 at the centre, then all the closing braces; depth 2 gives
// {"a":{"a":1}}.
std::string nested_objects(std::size_t depth)
{
    std::string text;
    // Each level takes five characters for {"a": and one for its }, plus one for the 1 at the
    // centre, so depth*6+1 is the exact length: 2*6+1 = 13 for the example above.
    text.reserve(depth * 6 + 1);
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += '1';
    text.append(depth, '}');
    return text;
}

// What one line made the host write, up to the answer of a command sent
// after it (which is left out): a hostile line must neither end the host
// nor leave it unable to answer.
std::vector<Json> lines_caused_by(HostClient& host, const std::string& line)
{
    // The count is taken before sending, so only lines written after this point are kept.
    std::size_t before = host.protocol_lines().size();
    host.send_raw(line);
    // get_language is sent as a barrier: once its answer is back, every line the hostile line
    // caused has been written. A fresh host answers with "auto".
    Json after = host.call("get_language");
    EXPECT_EQ(after.value("ok", Json()), "auto") << "the host no longer answers after " << line.substr(0, 80);
    auto lines = host.protocol_lines();
    // std::min keeps the start at or before end() even if fewer lines come back than were counted;
    // the cast gives the signed distance that iterator arithmetic takes.
    std::vector<Json> caused(lines.begin() + static_cast<long>(std::min(before, lines.size())), lines.end());
    // Every line equal to the barrier's answer is dropped. The hostile lines that carry an id use
    // 90, so their answers differ from it.
    std::erase(caused, after);
    return caused;
}

// One hostile line together with the single reply it must produce.
struct HostileLine {
    // Used both as the generated test name and by PrintTo.
    const char* name;
    std::string line;
    // The one line the host must answer with: an exact answer, or an error
    // line whose text holds `error`.
    Json answer;
    // When this is empty, the reply must equal answer exactly; otherwise it needs an "error"
    // member whose text contains this.
    std::string error;
};

// Prints the case by name only, so a failing case does not dump megabytes of nested brackets.
void PrintTo(const HostileLine& c, std::ostream* os) { *os << c.name; }

class HostLines : public ::testing::TestWithParam<HostileLine> {};

// Each case gets its own environment and host, so nothing one line leaves behind can reach the
// next case.
TEST_P(HostLines, AreEachAnsweredOnceAndTheHostGoesOn)
{
    TempEnvironment env;
    HostClient host(env);
    std::vector<Json> caused = lines_caused_by(host, GetParam().line);
    // Exactly one line is required: silence fails, and so does a line answered twice.
    ASSERT_EQ(caused.size(), 1u) << ::testing::PrintToString(caused);
    if (GetParam().error.empty()) {
        EXPECT_EQ(caused[0], GetParam().answer);
    } else {
        // Lines that cannot be read as a command get an "error" member and no id. Commands
        // themselves answer with id and "err", as the exact answers show.
        ASSERT_TRUE(caused[0].contains("error")) << caused[0].dump();
        EXPECT_NE(caused[0]["error"].get<std::string>().find(GetParam().error), std::string::npos) << caused[0].dump();
    }
    // The host must still exit with status 0 after the hostile line; its stderr is shown if it
    // does not.
    EXPECT_EQ(host.close_and_wait(), 0) << host.stderr_text();
}

// Deep nesting is refused only where the host reads it: in the id, in a key event's members, or in
// an argument the command reads (the refusal then comes as that command's err). An unread deep
// member still gets the normal answer. Extra key members are dropped from the echoed key. A
// top-level key given twice, or a text that is cut short, makes the line "not a JSON object".
INSTANTIATE_TEST_SUITE_P(
    Cases, HostLines,
    ::testing::Values(
        HostileLine{"command_name_a_number", R"({"id":90,"cmd":5})", {}, "a command name"},
        HostileLine{"command_name_a_list", R"({"id":90,"cmd":["get_language"]})", {}, "a command name"},
        HostileLine{"no_id", R"({"cmd":"get_language"})", {}, "numeric id"},
        HostileLine{"id_a_text", R"({"id":"90","cmd":"get_language"})", {}, "numeric id"},
        HostileLine{"id_nested_a_million_deep",
                    "{\"id\":" + nested_arrays(million) + ",\"cmd\":\"get_language\"}",
                    {},
                    "nested deeper than 128 levels"},
        HostileLine{"other_key_nested_a_million_deep",
                    "{\"id\":90,\"cmd\":\"get_language\",\"deep\":" + nested_arrays(million) + "}",
                    {{"id", 90}, {"ok", "auto"}},
                    ""},
        HostileLine{
            "argument_nested_a_million_deep",
            "{\"id\":90,\"cmd\":\"set_language\",\"args\":{\"language\":" + nested_objects(million) + "}}",
            {{"id", 90}, {"err", "invalid args `language` for command `set_language`: nested deeper than 128 levels"}},
            ""},
        HostileLine{"line_without_a_key_nested_a_million_deep",
                    "{\"deep\":" + nested_arrays(million) + "}",
                    {},
                    "unknown line"},
        HostileLine{"key_nested_a_million_deep",
                    "{\"key\":" + nested_arrays(million) + "}",
                    {},
                    "a key needs an integer keycode"},
        HostileLine{"key_with_a_member_nested_a_million_deep",
                    "{\"key\":{\"keycode\":0,\"flags\":0,\"deep\":" + nested_objects(million) + "}}",
                    {},
                    "nested deeper than 128 levels"},
        HostileLine{"key_with_another_member",
                    R"({"key":{"keycode":0,"flags":0,"other":[1]}})",
                    {{"key", {{"keycode", 0}, {"flags", 0}}}, {"event_out", {{"keycode", 0}, {"flags", 0}}}},
                    ""},
        HostileLine{"tray_choice_nested_a_million_deep",
                    "{\"tray\":" + nested_objects(million) + "}",
                    {},
                    "a tray choice needs an item id"},
        HostileLine{"a_million_deep_list", nested_arrays(million), {}, "not a JSON object"},
        HostileLine{"cut_short", R"({"id":90,"cmd":"get_language")", {}, "not a JSON object"},
        HostileLine{
            "key_given_twice", R"({"id":90,"cmd":"get_language","cmd":"get_language"})", {}, "not a JSON object"},
        HostileLine{"not_json", "get_language", {}, "not a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments travel to the command unread, as the page's bridge hands
// them on: a command reads only what it needs of them.
TEST(HostLinesAsTheBridgeReadsThem, ArgumentsAreReadByTheCommandItself)
{
    TempEnvironment env;
    HostClient host(env);
    // Returns the one caused line, or all of them as a JSON array when there are more or fewer, so
    // a failing check shows what appeared.
    auto answer_to = [&](const std::string& line) {
        std::vector<Json> caused = lines_caused_by(host, line);
        return caused.size() == 1 ? caused[0] : Json(caused);
    };
    // get_language reads no arguments, so a duplicated x inside args does not stop it.
    EXPECT_EQ(answer_to(R"({"id":90,"cmd":"get_language","args":{"x":1,"x":2}})"), (Json{{"id", 90}, {"ok", "auto"}}));
    // set_language reads language and refuses it when it is given twice. Only the prefix is
    // checked, because the reason comes from the reader.
    Json refused = answer_to(R"({"id":91,"cmd":"set_language","args":{"language":"fr","language":"de"}})");
    EXPECT_EQ(refused.value("id", 0), 91) << refused.dump();
    EXPECT_TRUE(refused.value("err", "").starts_with("invalid args `language` for command `set_language`: "))
        << refused.dump();
    // An args array has no members, so the command reports language as a missing required key.
    EXPECT_EQ(answer_to(R"({"id":92,"cmd":"set_language","args":["fr"]})"),
              (Json{{"id", 92},
                    {"err", "invalid args `language` for command `set_language`: command set_language missing "
                            "required key language"}}));
    // Neither refused set_language changed the stored setting.
    EXPECT_EQ(host.call("get_language")["ok"], "auto") << "no refused setting was stored";
}

// The shell's own commands are answered as the main window's page gets them.
TEST(HostLinesAsTheBridgeReadsThem, TheShellsOwnCommandsAnswerAsInTheMainWindow)
{
    TempEnvironment env;
    HostClient host(env);
    // Call ids count up from 1 on this host: listen is 1, unlisten 2, start_dragging 3. A
    // successful listen returns an integer event id in ok.
    Json listened = host.call("plugin:event|listen",
                              {{"event", "shortcut-changed"}, {"target", {{"kind", "Any"}}}, {"handler", 4}});
    ASSERT_TRUE(listened.contains("ok") && listened["ok"].is_number_integer()) << listened.dump();
    // The id returned by listen is passed back as eventId; unlisten answers with a null ok.
    EXPECT_EQ(host.call("plugin:event|unlisten", {{"event", "shortcut-changed"}, {"eventId", listened["ok"]}}),
              (Json{{"id", 2}, {"ok", nullptr}}));
    // Besides its null ok answer, start_dragging writes a separate window record, which the next
    // lines wait for.
    EXPECT_EQ(host.call("plugin:window|start_dragging"), (Json{{"id", 3}, {"ok", nullptr}}));
    Json drag = {{"window", "main"}, {"op", "start_dragging"}};
    EXPECT_TRUE(host.wait_for([&](const Json& line) { return line == drag; }));
    // Not every plugin:window command is served; close gets a not-found err.
    EXPECT_EQ(host.call("plugin:window|close").value("err", ""), "Command plugin:window|close not found");
}

} // namespace
