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
    EXPECT_EQ(platform::is_valid_utf8(GetParam().input), GetParam().input == GetParam().output);
}

const std::string fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Lossy,
                         ::testing::Values(LossyCase {"valid", "plain é ✓ 𝄞", "plain é ✓ 𝄞"},
                                           LossyCase {"stray_byte", "a\xff" "b", "a" + fffd + "b"},
                                           LossyCase {"truncated_sequence", "\xE2\x9C", fffd},
                                           LossyCase {"truncated_before_text", "\xE2\x9C" "a", fffd + "a"},
                                           LossyCase {"overlong", "\xC0\xAF", fffd + fffd},
                                           LossyCase {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
                                           LossyCase {"above_unicode", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}),
                         [](const auto& info) { return info.param.name; });

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile)
{
    test_env::TempEnvironment env;
    auto target = env.home() / "file.json";
    test_env::write_text(target, "old content that is longer");
    ASSERT_TRUE(platform::write_file_atomically(target, "new"));
    EXPECT_EQ(test_env::read_text(target), "new");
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
    EXPECT_EQ(platform::read_file(env.home() / "missing/file.json").error(), "No such file or directory (os error 2)");
}

} // namespace
