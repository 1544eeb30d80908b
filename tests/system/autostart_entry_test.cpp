// The autostart entry's text and the quoting of its Exec argument.
#include <gtest/gtest.h>

#include "platform/xdg/autostart_entry.h"

namespace {

using platform::xdg::desktop_exec_argument;

struct QuotingCase {
    const char* name;
    std::string argument;
    std::string written;
};

void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.name; }

class ExecQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(ExecQuoting, FollowsTheDesktopEntryRules)
{
    EXPECT_EQ(desktop_exec_argument(GetParam().argument), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExecQuoting,
                         ::testing::Values(QuotingCase{"PlainPath", "/usr/bin/lirra", "/usr/bin/lirra"},
                                           QuotingCase{"Space", "/opt/my apps/lirra", "\"/opt/my apps/lirra\""},
                                           // A field code would be expanded: the percent is doubled, quoted or not.
                                           QuotingCase{"Percent", "/opt/100%/lirra", "/opt/100%%/lirra"},
                                           QuotingCase{"QuotedPercent", "/opt/100% x", "\"/opt/100%% x\""},
                                           QuotingCase{"EscapedInQuotes", "/a\"b`c$d\\e", "\"/a\\\"b\\`c\\$d\\\\e\""},
                                           QuotingCase{"SingleQuoteIsReservedNotEscaped", "/it's", "\"/it's\""},
                                           QuotingCase{"Tilde", "~/lirra", "\"~/lirra\""},
                                           QuotingCase{"Empty", "", "\"\""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AutostartEntry, GroupThenTypeNameExec)
{
    EXPECT_EQ(platform::xdg::autostart_entry_text("/opt/my apps/lirra"),
              "[Desktop Entry]\nType=Application\nName=Lirra\nExec=\"/opt/my apps/lirra\"\n");
    // The string escapes come on top of the quoting: a backslash is four.
    EXPECT_EQ(platform::xdg::autostart_entry_text("/a\\b"),
              "[Desktop Entry]\nType=Application\nName=Lirra\nExec=\"/a\\\\\\\\b\"\n");
}

} // namespace
