// The quick member pass behind Arguments: on every payload it must give what
// the strict tree reader and the streaming byte reader give, values and
// error texts alike.

#include <gtest/gtest.h>

#include "app/arguments.h"
#include "app/byte_array_reader.h"
#include "app/member_index.h"
#include "platform/utilities/json.h"

namespace {

using app::Arguments;
using app::Payload;

// Every expected error text names this command.
const std::string command = "transcribe_audio_file";

// For key fileData and reason x this gives "invalid args `fileData` for command
// `transcribe_audio_file`: x".
std::string invalid(const std::string& key, const std::string& reason)
{
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// This is an invalid-args text whose reason names the command and the key again.
std::string missing(const std::string& key)
{
    return invalid(key, "command " + command + " missing required key " + key);
}

// The readers as they were before the quick pass: a tree of the whole text.
std::expected<std::string, std::string> reference_text(const std::string& payload, const std::string& key)
{
    // A text the strict parser refuses is invalid for every key, even a key that is absent.
    auto tree = platform::parse_json_strict(payload);
    if (!tree)
        return std::unexpected(invalid(key, tree.error()));
    // A payload that parses but is not an object, such as [] or null, reports the key as missing
    // rather than invalid.
    if (!tree->is_object() || !tree->contains(key))
        return std::unexpected(missing(key));
    // The key is present but its value is not a string; the converter's own message becomes the
    // reason.
    auto text = platform::json_as_string(tree->at(key));
    if (!text)
        return std::unexpected(invalid(key, text.error()));
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> reference_bytes(const std::string& payload,
                                                                      const std::string& key)
{
    // Maps each of the byte reader's three outcomes onto the same error texts the Arguments
    // methods use.
    auto read = app::read_byte_array_member(payload, key);
    switch (read.outcome) {
    case app::ByteArrayRead::Outcome::Found:
        return read.bytes;
    case app::ByteArrayRead::Outcome::Missing:
        return std::unexpected(missing(key));
    case app::ByteArrayRead::Outcome::Invalid:
        // Leaves the switch so the invalid case builds its text after it.
        break;
    }
    return std::unexpected(invalid(key, read.error));
}

// The payloads cover plain and spaced objects, escapes in keys and values, non-ASCII text,
// out-of-range or malformed numbers, wrong types, top-level and nested duplicate keys, trailing
// text, truncation, raw control characters, bad UTF-8, a byte-order mark, non-objects and empty
// text.
const std::vector<std::string> payloads = {
    R"({"fileData":[1,2,255],"fileName":"memo.m4a"})",
    " \n\t{ \"fileData\" : [ 0 , 10\n,\t200 ] , \"fileName\" : \"m\\u00e9mo \\\"x\\\".wav\" } \r\n",
    R"({"fileData":[],"fileName":""})",
    R"({"fileName":"a","fileData":[7],"other":{"nested":[1.5,-2,{"k":null}],"s":"}],"}})",
    R"({"\u0066ileName":"escaped key","fileData":[1]})",
    R"({"fileName":"é✓🎙","fileData":[0]})",
    R"({"fileData":[1,256],"fileName":"x"})",
    R"({"fileData":[-1],"fileName":"x"})",
    R"({"fileData":[1.0],"fileName":"x"})",
    R"({"fileData":[1e2],"fileName":"x"})",
    R"({"fileData":[01],"fileName":"x"})",
    R"({"fileData":[1,],"fileName":"x"})",
    R"({"fileData":[99999999999999999999999],"fileName":"x"})",
    R"({"fileData":"text","fileName":7})",
    R"({"fileData":null,"fileName":null})",
    R"({"fileData":[[1]],"fileName":["x"]})",
    R"({"fileData":[1],"fileName":"x","fileName":"y"})",
    R"({"fileData":[1],"other":{"a":1,"a":2},"fileName":"x"})",
    R"({"fileData":[1],"fileName":"x"} trailing)",
    R"({"fileData":[1],"fileName":"x"}{})",
    R"({"fileData":[1],"fileName":"x")",
    R"({"fileData":[1 2],"fileName":"x"})",
    R"({"fileData":[1],"fileName":"unterminated})",
    "{\"fileData\":[1],\"fileName\":\"raw\ttab\"}",
    "{\"fileData\":[1],\"fileName\":\"bad \xff utf-8\"}",
    "\xEF\xBB\xBF{\"fileData\":[1],\"fileName\":\"after a byte-order mark\"}",
    R"({"fileData":[1],"fileName":"x",})",
    R"({"fileData" [1],"fileName":"x"})",
    R"({fileData:[1]})",
    R"({})",
    R"([])",
    R"("fileName")",
    R"(null)",
    "",
    R"({"fileData":[1],"fileName":"a\/b\\c\n"})",
    R"({"fileData":[1],"fileName":"\ud83c\udf99 pair","x":"\ud83c lone"})",
    R"({"fileData":[1],"fileName":tru})",
    R"({"fileData":[1],"fileName":true,"n":-0.5e-3})",
};

TEST(MemberIndex, ArgumentsReadWhatTheFullReadersRead)
{
    for (const std::string& payload_text : payloads) {
        SCOPED_TRACE(payload_text);
        // One Payload is shared by both Arguments objects built for each key.
        Payload payload = Payload::from_json_text(payload_text);
        // "absent" appears in no payload, so it checks the missing-key texts.
        for (const std::string key : {"fileData", "fileName", "absent"}) {
            SCOPED_TRACE(key);
            // Each key on fresh arguments, and both in the order the command reads them.
            Arguments fresh(command, payload);
            EXPECT_EQ(fresh.text(key), reference_text(payload_text, key));
            // Here the text read follows a bytes read on the same object and must still match the
            // tree reader.
            Arguments again(command, payload);
            EXPECT_EQ(again.bytes(key), reference_bytes(payload_text, key));
            EXPECT_EQ(again.text(key), reference_text(payload_text, key));
        }
    }
}

TEST(MemberIndex, FindsTheMembersOfValidObjectsOnly)
{
    // A } inside a string value and an escaped quote in a key must not end the pass early. Values
    // come back as raw text without the spaces around them, and keys come back unescaped.
    auto members = app::index_top_level_members(R"( {"a" : [1, 2] ,"b":{"c":"}"}, "d\"e": "x" } )");
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 3u);
    EXPECT_EQ((*members)[0].key, "a");
    EXPECT_EQ((*members)[0].value, "[1, 2]");
    EXPECT_EQ((*members)[1].key, "b");
    EXPECT_EQ((*members)[1].value, R"({"c":"}"})");
    EXPECT_EQ((*members)[2].key, "d\"e");
    EXPECT_EQ((*members)[2].value, R"("x")");

    // Refused: empty text, a non-object, a top-level key given twice, a member with no value,
    // trailing text, and a cut-off object.
    for (const char* refused : {"", "[]", R"({"a":1,"a":2})", R"({"a":[1,-2],"b":}})", R"({"a":1} x)", R"({"a":)"})
        EXPECT_FALSE(app::index_top_level_members(refused).has_value()) << refused;
}

TEST(MemberIndex, PlainByteArrays)
{
    // An empty array is a valid, empty result, not a failure.
    EXPECT_EQ(app::read_plain_byte_array("[]"), std::vector<std::uint8_t>{});
    // Whitespace is allowed between the brackets, but 298 shows that text after ] is refused.
    EXPECT_EQ(app::read_plain_byte_array("[ 0,1 ,\n255 ]"), (std::vector<std::uint8_t>{0, 1, 255}));
    // Each of these is refused: numbers outside 0..255, negatives, fractions, a trailing comma, a
    // leading zero, trailing space, a bare number, and strings.
    for (const char* other : {"[256]", "[1000000000000]", "[-1]", "[1.0]", "[1,]", "[01]", "[1] ", "1", "[\"1\"]"})
        EXPECT_FALSE(app::read_plain_byte_array(other).has_value()) << other;
}

TEST(MemberIndex, LargeUploadIsReadWhole)
{
    // 4 MB of bytes, about 14 MB of text: the byte array and the name both
    // come out of the quick pass.
    std::vector<std::uint8_t> data(4 << 20);
    // i*131+7 truncated to a byte varies from element to element (i=1 gives 138, i=2 gives 269 mod
    // 256 = 13), so a shifted or dropped element would show.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    std::string text = "{\"fileData\":[";
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Commas go only between elements, since the plain reader refuses a trailing comma.
        if (i > 0)
            text += ',';
        text += std::to_string(data[i]);
    }
    text += "],\"fileName\":\"memo.m4a\"}";
    Payload payload = Payload::from_json_text(text);
    Arguments args(command, payload);
    EXPECT_EQ(args.bytes("fileData"), data);
    EXPECT_EQ(args.text("fileName"), std::string("memo.m4a"));
}

} // namespace
