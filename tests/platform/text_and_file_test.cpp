/*
 * Checks the text helpers and the atomic writer. utf8_lossy and is_valid_utf8 must agree, and
 * trim_unicode_whitespace strips only white space decoded from valid UTF-8. debug_quoted escapes
 * only quotes, backslashes and control bytes, and write_file_atomically replaces a file whole
 * without leaving a temporary file beside it. File errors come back as the system's message with
 * the errno number.
 */
#include <gtest/gtest.h>

#include "platform/files/atomic_file.h"
#include "platform/utilities/text.h"
#include "support/test_env.h"

namespace {

struct LossyCase {
    std::string name;
    std::string input;
    std::string output;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidPartOnce)
{
    EXPECT_EQ(platform::utf8_lossy(GetParam().input), GetParam().output);
    // Input that needs no replacement must come back unchanged, so one table checks both helpers.
    EXPECT_EQ(platform::is_valid_utf8(GetParam().input), GetParam().input == GetParam().output);
}

// The UTF-8 bytes of U+FFFD, the replacement character inserted for each invalid part.
const std::string fffd = "\xEF\xBF\xBD";

// A cut-off sequence is one replacement, even when text follows it. The overlong, surrogate and
// above-range sequences get one replacement per byte, because no prefix of them longer than one
// byte can begin a valid character.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Lossy,
                         ::testing::Values(LossyCase{"valid", "plain é ✓ 𝄞", "plain é ✓ 𝄞"},
                                           LossyCase{"stray_byte",
                                                     "a\xff"
                                                     "b",
                                                     "a" + fffd + "b"},
                                           LossyCase{"truncated_sequence", "\xE2\x9C", fffd},
                                           LossyCase{"truncated_before_text",
                                                     "\xE2\x9C"
                                                     "a",
                                                     fffd + "a"},
                                           LossyCase{"overlong", "\xC0\xAF", fffd + fffd},
                                           LossyCase{"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
                                           LossyCase{"above_unicode", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}),
                         [](const auto& info) { return info.param.name; });

TEST(UnicodeTrim, RemovesUnicodeWhiteSpaceOnly)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Both ends lose Unicode white space, including no-break, ideographic, line and paragraph
    // separators and NEL. The interior is never touched.
    const Case cases[] = {
        {"\u00A0\u3000 mot\u2029\n\r\v\f", "mot"},
        {"\u2003\u200A\u202F\u205F\u1680\u0085x\u2028", "x"},
        // not white space: zero-width space, a word joiner, a letter with an accent
        {"\u200Bx\u2060", "\u200Bx\u2060"},
        {"  é  ", "é"},
        {"", ""},
        {"\u3000", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::trim_unicode_whitespace(c.in), c.out) << c.in;
}

TEST(UnicodeTrim, BytesThatAreNotValidUtf8AreKept)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // A code point is trimmed only when its bytes form a valid sequence. Any invalid byte stops
    // the trim at that end, so the outer spaces go but the broken bytes stay.
    const Case cases[] = {
        // lone bytes whose values are white space code points (NEL, NBSP)
        {"\x85 x \xA0", "\x85 x \xA0"},
        // a cut sequence at either end stops the trim there
        {" \xE3\x80 ", "\xE3\x80"},
        {"\u3000\xC2", "\xC2"},
        // an over-long space is not a space
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        // more continuation bytes than a sequence holds
        {"x\xE3\x80\x80\x80 ", "x\xE3\x80\x80\x80"},
        {"\xFF", "\xFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::trim_unicode_whitespace(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"\\now", "\"say \\\"hi\\\"\\\\now\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\x01\x1b\x1f\x7f", "\"\\u{1}\\u{1b}\\u{1f}\\u{7f}\""},
        // other bytes, UTF-8 or not, are kept as they are
        {"é ✓ \xFF", "\"é ✓ \xFF\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::debug_quoted(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile)
{
    test_env::TempEnvironment env;
    auto target = env.home() / "file.json";
    test_env::write_text(target, "old content that is longer");
    ASSERT_TRUE(platform::write_file_atomically(target, "new"));
    EXPECT_EQ(test_env::read_text(target), "new");
    // The folder held only the target, so one entry afterwards means no temporary file was left
    // behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(env.home())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, MissingFolderIsTheSystemsError)
{
    test_env::TempEnvironment env;
    auto written = platform::write_file_atomically(env.home() / "missing/file.json", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
    // read_file reports a missing file in the same system wording.
    EXPECT_EQ(platform::read_file(env.home() / "missing/file.json").error(), "No such file or directory (os error 2)");
}

} // namespace
