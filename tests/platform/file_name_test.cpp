/*
 * Checks is_plain_file_name and check_plain_file_name against one table of names, in which each
 * name is either a single entry directly in a folder or refused. It also checks the wording of a
 * refusal, where unreadable bytes are escaped, long names are cut, and invalid UTF-8 is replaced.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/files/file_name.h"

namespace {

// plain is whether both functions must accept the name.
struct NameCase {
    const char* label;
    std::string name;
    bool plain;
};

// Makes a failing case print its label instead of its raw bytes, some of which are NUL.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class PlainFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlainFileName, IsOneEntryDirectlyInAFolder)
{
    // The boolean check and the checked form must agree on every name.
    EXPECT_EQ(platform::is_plain_file_name(GetParam().name), GetParam().plain);
    EXPECT_EQ(platform::check_plain_file_name("name", GetParam().name).has_value(), GetParam().plain);
}

// Only an empty name, ".", "..", a "/" or a NUL is refused. A backslash, inner dots and non-ASCII
// letters pass. The NUL names are built with an explicit length, because a plain literal would end
// at the NUL.
INSTANTIATE_TEST_SUITE_P(Names, PlainFileName,
                         ::testing::Values(NameCase{"Word", "Small", true}, NameCase{"ThreeDots", "...", true},
                                           NameCase{"Hidden", ".hidden", true}, NameCase{"DotsInside", "a..b", true},
                                           NameCase{"Backslash", "a\\b", true}, NameCase{"Unicode", "modèle", true},
                                           NameCase{"Empty", "", false}, NameCase{"Dot", ".", false},
                                           NameCase{"DotDot", "..", false}, NameCase{"Slash", "a/b", false},
                                           NameCase{"TrailingSlash", "a/", false},
                                           NameCase{"NulAfterDotDot", std::string("..\0", 3), false},
                                           NameCase{"NulInside", std::string("Small\0x", 7), false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PlainFileName, RefusalShowsTheNameReadably)
{
    const std::string rule = " (a name must not be empty, \".\" or \"..\", nor contain \"/\" or a NUL character)";
    // The NUL is shown as \x00, so the refused name stays readable.
    EXPECT_EQ(platform::check_plain_file_name("model name", std::string("..\0", 3)).error(),
              "Invalid model name: \"..\\x00\"" + rule);
    // A newline is shown as \x0a, in the same way.
    EXPECT_EQ(platform::check_plain_file_name("id", "a/\n").error(), "Invalid id: \"a/\\x0a\"" + rule);
    // A long name is cut, and invalid UTF-8 does not reach the answer.
    EXPECT_EQ(platform::check_plain_file_name("id", std::string(100, '/')).error(),
              "Invalid id: \"" + std::string(64, '/') + "…\"" + rule);
    // The byte 0xff becomes U+FFFD, written as EF BF BD, so the answer is valid UTF-8.
    EXPECT_EQ(platform::check_plain_file_name("id", "\xff/").error(), "Invalid id: \"\xEF\xBF\xBD/\"" + rule);
}

} // namespace
