/*
 * Checks the platform JSON helpers through their public calls. parse_json_strict accepts exactly
 * one value per text and words its refusals itself. The json_as_* readers name both the value
 * found and the type wanted. read_record and member_values turn an object or an array into fields
 * in a fixed order, and to_pretty_json writes members in the order they were added. Each helper
 * returns std::expected, so every check compares either the value or the error string.
 */
#include <gtest/gtest.h>

#include "platform/utilities/json.h"

namespace {

using platform::Json;

// One strict-parse case. name labels the instantiated test and accepted is the expected outcome.
// error_part is a fragment that must appear in the error when the text is refused, and is not
// checked when the text is accepted.
struct StrictCase {
    const char* name;
    const char* text;
    bool accepted;
    const char* error_part;
};

// Makes gtest print a case by its name alone rather than as the raw bytes of the struct.
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

class StrictJson : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictJson, AcceptsOneValueAndRefusesTheRest)
{
    auto parsed = platform::parse_json_strict(GetParam().text);
    EXPECT_EQ(parsed.has_value(), GetParam().accepted) << GetParam().text;
    if (!parsed) {
        // A refusal must contain the expected fragment and must not carry the raw
        // "[json.exception" prefix, so callers only ever see the platform's own wording.
        EXPECT_NE(parsed.error().find(GetParam().error_part), std::string::npos) << parsed.error();
        EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
    }
}

// Duplicate keys are judged per object. They are refused inside one object, even a nested one, but
// the same key in two sibling objects is accepted. Surrounding white space is fine, but any text
// after the first value, even a second object, is refused as not being the end of input.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictJson,
    ::testing::Values(StrictCase{"white_space_around", " {\"a\": 1}\n\t", true, ""},
                      StrictCase{"duplicate_key", "{\"a\": 1, \"a\": 2}", false, "duplicate field `a`"},
                      StrictCase{"nested_duplicate_key", "{\"x\": {\"a\": 1, \"a\": 2}}", false, "duplicate field `a`"},
                      StrictCase{"same_key_in_two_objects", "[{\"a\": 1}, {\"a\": 2}]", true, ""},
                      StrictCase{"second_value", "{\"a\": 1} {}", false, "end of input"},
                      StrictCase{"trailing_text", "{\"a\": 1} x", false, "end of input"},
                      StrictCase{"empty", "", false, "unexpected end of input"},
                      StrictCase{"trailing_comma", "{\"a\": 1,}", false, "syntax error"},
                      StrictCase{"invalid_utf8", "\"\xff\"", false, "UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// A value nested a million levels deep and followed by another member once
// overflowed the stack (the members were copied as the object grew).
TEST(StrictJson, RefusesNestingDeeperThanAnyFileOrMessage)
{
    // Nested empty arrays of the given depth; depth 2 gives [[]].
    auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // depth objects, each holding the next under key a, with 1 innermost; depth 2 gives
    // {"a":{"a":1}}.
    auto objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += "{\"a\":";
        return text + "1" + std::string(depth, '}');
    };
    struct Case {
        std::string text;
        bool accepted;
    };
    // The limit is 128 levels: 128 arrays or 128 objects pass. One level more, as 129 arrays or as
    // objects(128) wrapped in another object, is refused. The million-level cases each put a
    // sibling after the deep value, the shape described above, and must end in the same depth
    // error.
    for (const Case& c :
         {Case{arrays(128), true}, Case{arrays(129), false}, Case{objects(128), true},
          Case{"{\"a\":" + objects(128) + "}", false}, Case{"{\"a\":" + arrays(1'000'000) + ",\"b\":1}", false},
          Case{"[" + objects(1'000'000) + ",1]", false}}) {
        // The trace shows only the first 40 characters and the size, because the texts run to
        // several million bytes; objects(1'000'000) alone is over six million.
        SCOPED_TRACE(c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " bytes)");
        auto parsed = platform::parse_json_strict(c.text);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        if (!parsed) {
            // Every refusal here must be exactly the depth error, not a syntax error or some other
            // failure.
            EXPECT_EQ(parsed.error(), "nested deeper than 128 levels");
        }
    }
}

TEST(JsonTypes, DescribeTheValueFoundAndTheTypeExpected)
{
    EXPECT_EQ(platform::json_as_string(Json(nullptr)).error(), "invalid type: null, expected a string");
    EXPECT_EQ(platform::json_as_bool(Json("true")).error(), "invalid type: string \"true\", expected a boolean");
    // 256 and -1 are integers outside u8's range and are reported as invalid values, while 1.5 is
    // reported as the wrong type altogether; 255, the top of the range, reads.
    EXPECT_EQ(platform::json_as_u8(Json(256)).error(), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(platform::json_as_u8(Json(-1)).error(), "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(platform::json_as_u8(Json(1.5)).error(), "invalid type: floating point `1.5`, expected u8");
    EXPECT_EQ(platform::json_as_u8(Json(255)).value(), 255);
}

TEST(JsonRecord, ObjectOrArrayForm)
{
    // In object form the members are picked by the listed names in list order, whatever order the
    // object uses, and the unlisted x is ignored. The record then converts back to the array [1,2]
    // in field order.
    auto object = platform::read_record(Json::parse(R"({"b":2,"x":0,"a":1})"), "R", {"a", "b"});
    ASSERT_TRUE(object);
    EXPECT_EQ(Json(*object), Json::parse("[1,2]"));
    auto array = platform::read_record(Json::parse("[1,2]"), "R", {"a", "b"});
    ASSERT_TRUE(array);
    EXPECT_EQ(Json(*array), Json::parse("[1,2]"));
    // Object form needs every listed member. Array form needs exactly as many elements as fields.
    // R is only the struct name used in messages.
    EXPECT_EQ(platform::read_record(Json::parse(R"({"a":1})"), "R", {"a", "b"}).error(), "missing field `b`");
    EXPECT_EQ(platform::read_record(Json::parse("[1]"), "R", {"a", "b"}).error(),
              "invalid length 1, expected struct R with 2 elements");
    EXPECT_EQ(platform::read_record(Json("s"), "R", {"a"}).error(), "invalid type: string \"s\", expected struct R");
}

struct Pair {
    std::string name;
    std::int64_t count = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
};

// member_values returns the named members' values in list order, with null for any absent member,
// as the test below shows. record_from_fields builds the Pair from the two results, or returns the
// error of the first one that failed.
std::expected<Pair, std::string> read_pair(const Json& object)
{
    std::vector<Json> values = platform::member_values(object, {"name", "count"});
    return platform::record_from_fields<Pair>(platform::json_as_string(values[0]), platform::json_as_i64(values[1]));
}

// The first field that does not read is the one reported, in member order
// whichever order the object lists them in; a missing member reads as null.
TEST(JsonRecord, FieldsReadInMemberOrder)
{
    struct Case {
        const char* text;
        std::expected<Pair, std::string> read;
    };
    // 9223372036854775808 is one past the largest int64, so it is an invalid value, not a wrong
    // type. In the second case both fields are wrong, and the name's error wins because name comes
    // first.
    for (const Case& c : {
             Case{R"({"count":2,"name":"a","x":[]})", Pair{"a", 2}},
             Case{R"({"count":"2","name":3})", std::unexpected("invalid type: integer `3`, expected a string")},
             Case{R"({"name":"a","count":9223372036854775808})",
                  std::unexpected("invalid value: integer `9223372036854775808`, expected i64")},
             Case{R"({"name":"a"})", std::unexpected("invalid type: null, expected i64")},
             Case{R"({})", std::unexpected("invalid type: null, expected a string")},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_pair(Json::parse(c.text)), c.read);
    }
}

TEST(JsonWriter, PrettyLayoutKeepsMemberOrder)
{
    platform::Json value;
    value["z"] = "é\t";
    value["a"] = platform::Json::array({1, platform::Json::object()});
    value["m"] = nullptr;
    // The members are assigned z, a, m and the expected text keeps that order, with two-space
    // indents, the tab escaped and é written as is.
    EXPECT_EQ(platform::to_pretty_json(value).value(),
              "{\n  \"z\": \"é\\t\",\n  \"a\": [\n    1,\n    {}\n  ],\n  \"m\": null\n}");
    EXPECT_FALSE(platform::to_pretty_json(platform::Json("\xff")).has_value()) << "invalid UTF-8 is refused";
}

} // namespace
