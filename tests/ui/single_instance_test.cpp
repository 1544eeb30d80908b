// One instance per session, in the real executable under a virtual display
// and a session bus of the test's own: a second start hands over to the
// first; a desktop without a tray host gets the main window at start; the
// command-line options without a running instance. Skipped when the desktop
// app is not built.
#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

#include "support/app_environment.h"
#include "support/app_process.h"
#include "support/test_env.h"
#include "ui/app_session.h"

#ifdef LIRRA_APP

#include "ui/app_session_test.h"

namespace {

using namespace std::chrono_literals;
using ui_test::AppSession;
using ui_test::DesktopTheme;
using ui_test::TrayHost;
namespace fs = std::filesystem;

const fs::path screenshots = fs::path(LIRRA_APP).parent_path() / "test-screenshots";
constexpr const char* handed_over = "Lirra is already running: its main window is shown";

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class OneInstance : public ui_test::AppSessionTest {
protected:
    void start(TrayHost host) { app.emplace(LIRRA_APP, env.root() / "run", &display, host); }

    // A plain start beside the running one; it must end by itself.
    ui_test::RunResult start_again()
    {
        auto second = app->run_beside({LIRRA_APP}, 60s);
        EXPECT_EQ(second.status, 0) << "the second start did not end with status 0: " << second.output;
        EXPECT_NE(second.output.find(handed_over), std::string::npos) << second.output;
        return second;
    }
};

TEST_F(OneInstance, ASecondStartHandsOverAndTheRunningOneShowsItsMainWindow)
{
    start(TrayHost::Present);
    ASSERT_TRUE(app->wait_for_output("tray item registered: ")) << "the app did not register its tray item";
    ASSERT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/", 90s));
    EXPECT_TRUE(app->desktop().visible_window_titles().empty()) << "with a tray host the app starts hidden";

    start_again();
    EXPECT_TRUE(wait_mapped("Lirra", true)) << "the running instance did not show its main window";
    EXPECT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/file"))
        << "the main window is not shown as the tray menu's first item shows it";

    // Still one app: one tray item, and it still runs and answers its tray.
    start_again();
    EXPECT_EQ(count_of(app->output(), "tray item registered: "), 1u);
    EXPECT_FALSE(app->wait_exit(1s)) << "the running instance ended";
    app->desktop().choose_tray_item("Quit");
    EXPECT_EQ(app->wait_exit(20s), 0);
}

// Without a tray host (GNOME as shipped, bare window managers) the main
// window is the way in: shown at start, in the desktop's light or dark
// variant; closed, it is hidden, and the next start shows it again.
class TraylessStart : public ui_test::Themed<OneInstance> {};

TEST_P(TraylessStart, ShowsTheMainWindowAtStartAndAgainOnTheNextStart)
{
    start(TrayHost::Absent);
    ASSERT_TRUE(wait_mapped("Lirra", true)) << "no main window after a start without a tray host";
    ASSERT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/", 90s));

    // Once the Models page is drawn and settles.
    const fs::path shot = screenshots / (std::string(GetParam().name) + "-trayless-start.png");
    const fs::path previous = screenshots / (std::string(GetParam().name) + "-trayless-start-previous.png");
    bool settled = test_env::poll_until(
        60s,
        [&] {
            bool same =
                app->desktop().screenshot(shot) && ui_test::colours_in(shot, "400x300+250+300") > 20
                && fs::exists(previous)
                && test_env::run_tool({"compare", "-metric", "AE", shot.string(), previous.string(), "null:"}).ok();
            fs::copy_file(shot, previous, fs::copy_options::overwrite_existing);
            return same;
        },
        1s);
    fs::remove(previous);
    ASSERT_TRUE(settled) << "the main window's page was not drawn: " << shot;
    const double sidebar = ui_test::grey_level(shot, "150x60+20+300");
    if (GetParam().dark)
        EXPECT_LT(sidebar, 0.4) << "the sidebar is dark in " << shot;
    else
        EXPECT_GT(sidebar, 0.6) << "the sidebar is light in " << shot;

    // Its own close button hides it; the app goes on.
    ASSERT_TRUE(app->desktop().click(27, 25));
    ASSERT_TRUE(wait_mapped("Lirra", false)) << "the close button did not close the main window";
    EXPECT_FALSE(app->wait_exit(2s)) << "closing the main window ended the app";

    start_again();
    EXPECT_TRUE(wait_mapped("Lirra", true)) << "the next start did not show the main window again";
}

INSTANTIATE_TEST_SUITE_P(Desktops, TraylessStart,
                         ::testing::Values(DesktopTheme{"light", "Adwaita", false},
                                           DesktopTheme{"dark", "Adwaita:dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// No session bus at all: the app runs on its own, as it always could.
TEST_F(OneInstance, WithoutASessionBusTheAppRunsAlone)
{
    const fs::path no_bus = env.root() / "no-bus";
    test_env::AppProcess alone({LIRRA_APP},
                               test_env::app_environment({.display = display.name(),
                                                          .bus_address = "unix:path=" + no_bus.string(),
                                                          .shell = "/bin/true",
                                                          .app_chooses_renderer = true}),
                               env.root() / "alone.txt");
    ASSERT_TRUE(alone.started());
    EXPECT_TRUE(alone.wait_for_line("page loaded in main: lirra://localhost/", 0, 90s)) << alone.output();
    EXPECT_TRUE(wait_mapped("Lirra", true)) << "without a bus there is no tray host either: the main window shows";
    EXPECT_TRUE(alone.running()) << alone.output();
}

struct CommandCase {
    std::vector<std::string> arguments;
    int status;
    std::string line;
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    for (const auto& argument : c.arguments)
        *out << argument << " ";
}

class CommandWithoutInstance : public ::testing::TestWithParam<CommandCase> {};

// On a bus of its own with no instance on it, each option says so and fails;
// what is no option is refused before anything starts.
TEST_P(CommandWithoutInstance, SaysSoAndFails)
{
    test_env::TempEnvironment env;
    std::vector<std::string> argv{"dbus-run-session", "--", LIRRA_APP};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    auto ran = test_env::run_tool(argv, {{"DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}, 60s);
    EXPECT_EQ(ran.exit_code, GetParam().status) << ran.describe();
    EXPECT_NE(ran.err.find(GetParam().line + "\n"), std::string::npos) << ran.describe();
    EXPECT_EQ(ran.out, "") << "nothing of the app itself ran";
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandWithoutInstance,
    ::testing::Values(CommandCase{{"--toggle"}, 1, "Lirra is not running: nothing to toggle"},
                      CommandCase{{"--cancel"}, 1, "Lirra is not running: nothing to cancel"},
                      CommandCase{{"--quit"}, 1, "Lirra is not running: nothing to quit"},
                      CommandCase{{"--start"}, 2, "Unknown option --start; lirra takes --toggle, --cancel or --quit"},
                      CommandCase{{"toggle"}, 2, "Unknown option toggle; lirra takes --toggle, --cancel or --quit"},
                      CommandCase{
                          {"--toggle", "--quit"}, 2, "lirra takes one option at a time: --toggle, --cancel or --quit"}),
    [](const auto& info) { return test_env::case_name(info.param.arguments.front()) + std::to_string(info.index); });

TEST(CommandWithoutBus, SaysThereIsNoSessionBusAndFails)
{
    test_env::TempEnvironment env;
    auto ran = test_env::run_tool(
        {LIRRA_APP, "--toggle"},
        {{"DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (env.root() / "no-bus").string()}},
        60s);
    EXPECT_EQ(ran.exit_code, 1) << ran.describe();
    EXPECT_TRUE(ran.err.starts_with("Lirra is not running (no session bus: ")) << ran.describe();
    EXPECT_TRUE(ran.err.ends_with("): nothing to toggle\n")) << ran.describe();
}

} // namespace

#endif
