// The macOS paste: `osascript -e` with the Command-V script, run by name along PATH.

#include <gtest/gtest.h>

#include "platform/macos/paste_applescript.h"
#include "support/test_env.h"

namespace {

TEST(Paste, ScriptIsTheFiveLineCommandVKeystroke)
{
    const std::string_view script = platform::macos::paste_script();
    // 108 characters: a newline, 41 for the tell line, 45 for the keystroke line, 17 for end tell,
    // then four trailing spaces. Checking the size first gives a short failure when only
    // whitespace differs.
    EXPECT_EQ(script.size(), 108u);
    EXPECT_EQ(script, "\n"
                      "        tell application \"System Events\"\n"
                      "            keystroke \"v\" using command down\n"
                      "        end tell\n"
                      "    ");
}

TEST(Paste, RunsOsascriptOnceWithTheScript)
{
    test_env::TempEnvironment env;
    env.add_logging_program("osascript");
    ASSERT_TRUE(platform::macos::paste_text_with_applescript().has_value());
    auto calls = env.calls("osascript");
    ASSERT_EQ(calls.size(), 1u);
    // The script travels as the argument of a single -e, and nothing is written to the program's
    // standard input.
    EXPECT_EQ(calls[0]["argv"], test_env::Json::array({"-e", std::string(platform::macos::paste_script())}));
    EXPECT_EQ(calls[0]["stdin"], "");
}

TEST(Paste, ScriptFailureStillCountsAsPasted)
{
    test_env::TempEnvironment env;
    // Exits 1 with an error on stderr; only a failure to start osascript counts as an error.
    env.add_program("osascript", "echo 'execution error: not allowed' >&2\necho out\nexit 1");
    EXPECT_TRUE(platform::macos::paste_text_with_applescript().has_value());
}

TEST(Paste, MissingOsascriptIsAnError)
{
    test_env::TempEnvironment env;
    ::setenv("PATH", env.bin().c_str(), 1);
    auto pasted = platform::macos::paste_text_with_applescript();
    ASSERT_FALSE(pasted.has_value());
    EXPECT_EQ(pasted.error(), "Failed to execute AppleScript: No such file or directory (os error 2)");
}

} // namespace
