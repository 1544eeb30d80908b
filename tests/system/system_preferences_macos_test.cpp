// The macOS System Settings links: `open` with the pane's address, run by
// name along PATH (a stand-in here).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/macos/system_preferences_macos.h"
#include "support/test_env.h"

namespace {

using platform::macos::open_system_preferences_pane;
using test_env::Json;
using test_env::TempEnvironment;

struct SectionCase {
    const char* section;
    // The single argument open must receive for this section.
    const char* address;
};

std::ostream& operator<<(std::ostream& out, const SectionCase& c) { return out << '"' << c.section << '"'; }

class SystemPreferencesSection : public ::testing::TestWithParam<SectionCase> {};

// Each known section maps to one Privacy anchor of the security pane, and open is run once with
// the address as its only argument.
TEST_P(SystemPreferencesSection, OpensThePaneOfTheExactSection)
{
    TempEnvironment env;
    env.add_logging_program("open");

    auto opened = open_system_preferences_pane(GetParam().section);

    EXPECT_TRUE(opened.has_value()) << opened.error();
    auto calls = env.calls("open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["argv"], Json::array({GetParam().address}));
}

// The pane with no anchor, expected for any section not matched exactly: different case, a
// trailing space, empty, or unknown such as "camera".
const char* const security = "x-apple.systempreferences:com.apple.preference.security";

INSTANTIATE_TEST_SUITE_P(
    Sections, SystemPreferencesSection,
    ::testing::Values(
        SectionCase{"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
        SectionCase{"appleevents", "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"},
        SectionCase{"microphone", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
        SectionCase{"Microphone", security}, SectionCase{"accessibility ", security}, SectionCase{"", security},
        SectionCase{"camera", security}),
    [](const auto& info) { return test_env::case_name(info.param.section); });

// open exiting 1 with a message on stderr still counts as success; only failing to start it is an
// error.
TEST(SystemPreferences, FailingOpenIsNoError)
{
    TempEnvironment env;
    env.add_program("open", "echo 'no such pane' >&2; exit 1");

    EXPECT_TRUE(open_system_preferences_pane("microphone").has_value());
}

TEST(SystemPreferences, MissingOpenIsTheError)
{
    TempEnvironment env;
    // Nothing along PATH: this machine has an `open` of its own in /usr/bin.
    ::setenv("PATH", env.bin().c_str(), 1);

    auto opened = open_system_preferences_pane("microphone");

    ASSERT_FALSE(opened.has_value());
    // The error is the bare OS message for ENOENT, with no prefix added.
    EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

} // namespace
