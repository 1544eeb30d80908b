// open_system_preferences through the test host, as the Linux build runs it:
// the desktop's own settings panel, found along PATH (stand-ins here that
// note their arguments and stay open a moment, like a settings window).
#include <chrono>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using test_env::HostClient;
using test_env::Json;
using test_env::TempEnvironment;
using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

// A settings program that writes its arguments, one a line, stays open for
// four seconds and then notes that it ended.
void add_panel(const TempEnvironment& env, const std::string& program)
{
    // The log lives at root/<program>.args, where panel_args looks for it.
    const std::string log = (env.root() / (program + ".args")).string();
    // Arguments go to a .part file that is then renamed, so the log appears whole and panel_args
    // never reads half a list; the .ended marker appears only after the four-second sleep.
    env.add_program(program, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + ".part'\nmv '" + log
                                 + ".part' '" + log + "'\nsleep 4\ntouch '" + log + ".ended'");
}

// Polls every 20 ms for up to 10 s and returns nullopt if the log never appears, which compares
// unequal to any expected list; an empty log gives an empty vector, matching cases that expect the
// main window.
std::optional<Argv> panel_args(const TempEnvironment& env, const std::string& program)
{
    const fs::path log = env.root() / (program + ".args");
    for (auto deadline = std::chrono::steady_clock::now() + 10s; !fs::exists(log);) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    Argv args;
    std::istringstream lines(test_env::read_text(log));
    for (std::string line; std::getline(lines, line);)
        args.push_back(line);
    return args;
}

struct PanelCase {
    const char* name;
    // Settings programs added along PATH for this case, in this order.
    std::vector<std::string> installed;
    // nullptr means XDG_CURRENT_DESKTOP is unset rather than empty.
    const char* current_desktop;
    const char* section;
    std::string expected_program;
    // Arguments the chosen program must receive, one per log line.
    Argv expected_args;
};

// Gives gtest the case name to print instead of the struct's bytes.
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class SettingsPanel : public ::testing::TestWithParam<PanelCase> {};

TEST_P(SettingsPanel, OpensTheDesktopsPanelWithoutWaitingForIt)
{
    const PanelCase& c = GetParam();
    TempEnvironment env;
    env.add_logging_program("open");
    // Only the stand-ins: whatever this machine has installed stays out.
    ::setenv("PATH", (env.bin().string() + ":/usr/bin:/bin").c_str(), 1);
    for (const std::string& program : c.installed)
        add_panel(env, program);
    if (c.current_desktop != nullptr)
        ::setenv("XDG_CURRENT_DESKTOP", c.current_desktop, 1);
    else
        ::unsetenv("XDG_CURRENT_DESKTOP");
    HostClient host(env);

    // Success is an answer holding "ok" with a null value.
    Json answer = host.call("open_system_preferences", {{"section", c.section}});

    EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << answer;
    // Checked right after the answer: the panel sleeps four seconds before writing .ended, so
    // finding it means the call blocked until the panel exited.
    EXPECT_FALSE(fs::exists(env.root() / (c.expected_program + ".args.ended"))) << "the command waited for the panel";
    EXPECT_EQ(panel_args(env, c.expected_program), c.expected_args);
    // Only the expected program ran; any other installed program would have left its own .args
    // log.
    for (const std::string& other : c.installed) {
        if (other != c.expected_program) {
            EXPECT_FALSE(fs::exists(env.root() / (other + ".args"))) << other << " was started too";
        }
    }
    // open is logged here only to prove the Linux path never falls back to it.
    EXPECT_TRUE(env.calls("open").empty());
    // The host must exit with status 0 once closed.
    EXPECT_EQ(host.close_and_wait(), 0);
    ::unsetenv("XDG_CURRENT_DESKTOP");
}

// Sections match exactly, so "Microphone" opens the main window with no arguments; the session's
// desktop beats install order, and an unnamed or unknown desktop takes the first program found in
// the search order.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPanel,
    ::testing::Values(
        PanelCase{"GnomeSound", {"gnome-control-center"}, "GNOME", "microphone", "gnome-control-center", {"sound"}},
        PanelCase{
            "GnomeKeyboard", {"gnome-control-center"}, "GNOME", "accessibility", "gnome-control-center", {"keyboard"}},
        // No such permission on Linux: the settings' main window.
        PanelCase{"GnomeAutomation", {"gnome-control-center"}, "GNOME", "appleevents", "gnome-control-center", {}},
        PanelCase{"ExactSectionOnly", {"gnome-control-center"}, "GNOME", "Microphone", "gnome-control-center", {}},
        PanelCase{"KdeSound", {"systemsettings"}, "KDE", "microphone", "systemsettings", {"kcm_pulseaudio"}},
        PanelCase{"XfceKeyboard", {"xfce4-keyboard-settings"}, "XFCE", "accessibility", "xfce4-keyboard-settings", {}},
        // Two desktops installed: the one the session runs wins.
        PanelCase{"CurrentDesktopFirst",
                  {"gnome-control-center", "systemsettings"},
                  "KDE",
                  "microphone",
                  "systemsettings",
                  {"kcm_pulseaudio"}},
        PanelCase{"UnknownDesktopTakesTheFirstFound",
                  {"systemsettings", "cinnamon-settings"},
                  "Sway",
                  "accessibility",
                  "systemsettings",
                  {"kcm_keyboard"}},
        PanelCase{"NoDesktopNamed", {"cinnamon-settings"}, nullptr, "microphone", "cinnamon-settings", {"sound"}}),
    [](const auto& info) { return std::string(info.param.name); });

// PATH holds only the empty bin folder, so no settings program is found.
TEST(SettingsPanelMissing, TheErrorNamesWhatWasLookedFor)
{
    TempEnvironment env;
    ::setenv("PATH", env.bin().c_str(), 1);
    HostClient host(env);

    // The error lists every program looked for, in search order; the list for "microphone" differs
    // from the one for "appleevents" in its last two names.
    EXPECT_EQ(host.call("open_system_preferences", {{"section", "microphone"}})["err"],
              "Failed to open system preferences: no desktop settings program is installed (looked for "
              "gnome-control-center, systemsettings, cinnamon-settings, pavucontrol, mate-volume-control)");
    EXPECT_EQ(host.call("open_system_preferences", {{"section", "appleevents"}})["err"],
              "Failed to open system preferences: no desktop settings program is installed (looked for "
              "gnome-control-center, systemsettings, cinnamon-settings, xfce4-settings-manager, mate-control-center)");
    // A failed command still leaves the host able to exit with status 0.
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
