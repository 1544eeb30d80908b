// The three pages share one web process; when it ends without being asked
// to, every page is loaded again, still in one process, and reaches the
// bridge again.
#include <algorithm>
#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_env.h"
#include "ui/app_session.h"

#ifdef LIRRA_PROCESS_PROBE_APP

#include "ui/app_session_test.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::vector<pid_t> web_processes(pid_t app)
{
    std::vector<pid_t> found;
    for (pid_t child : test_env::children_of(app)) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        // The kernel keeps 15 characters of the name.
        if (name == "WebKitWebProces")
            found.push_back(child);
    }
    return found;
}

std::vector<json> loads(const ui_test::AppSession& app, const std::string& window)
{
    std::vector<json> found;
    for (const auto& report : app.probe_reports())
        if (report.window == window && report.name == "load")
            found.push_back(report.value);
    return found;
}

bool wait_for_loads(const ui_test::AppSession& app, std::size_t count)
{
    return test_env::poll_until(120s, [&] {
        for (const char* window : {"main", "recorder", "credits"})
            if (loads(app, window).size() < count)
                return false;
        return true;
    });
}

// The probe app on a display of the test's own, its three pages loaded once.
class WebProcess : public ui_test::AppSessionTest {
protected:
    void SetUp() override
    {
        ui_test::AppSessionTest::SetUp();
        if (IsSkipped())
            return;
        app.emplace(LIRRA_PROCESS_PROBE_APP, env.root() / "run", &display);
        ASSERT_TRUE(wait_for_loads(*app, 1)) << app->output();
    }
};

TEST_F(WebProcess, OneForTheThreePagesAndTheyComeBackWhenItEnds)
{
    ASSERT_TRUE(app->wait_for_report("main", "moved", 60s)) << app->output();
    std::vector<pid_t> before = web_processes(app->app_pid());
    ASSERT_EQ(before.size(), 1u) << "one web process for the three views";

    ::kill(before[0], SIGKILL);
    ASSERT_TRUE(wait_for_loads(*app, 2)) << app->output();
    for (const char* window : {"main", "recorder", "credits"}) {
        json again = loads(*app, window)[1];
        EXPECT_EQ(again["answer"], (json{{"ok", "auto"}})) << window << " reaches the bridge again";
    }
    EXPECT_EQ(loads(*app, "main")[1]["path"], "/moved/on/") << "the page is loaded where it was";
    EXPECT_EQ(loads(*app, "recorder")[1]["path"], "/recorder");
    EXPECT_EQ(loads(*app, "credits")[1]["path"], "/credits");
    EXPECT_TRUE(test_env::poll_until(30s,
                                     [&] {
                                         auto now = web_processes(app->app_pid());
                                         return now.size() == 1 && now[0] != before[0];
                                     }))
        << web_processes(app->app_pid()).size() << " web processes after the end of the first";
}

// Closed, the main window is made again by the tray: its new page joins the
// process of the two others.
TEST_F(WebProcess, AMainWindowMadeAgainJoinsTheOthers)
{
    auto shown = [&](bool wanted) { return wait_mapped("Lirra", wanted, 20s); };
    ASSERT_TRUE(app->desktop().choose_tray_item("Transcribe File               ").ok());
    ASSERT_TRUE(shown(true));
    ASSERT_TRUE(app->desktop().click(27, 25));
    ASSERT_TRUE(shown(false));
    ASSERT_TRUE(app->desktop().choose_tray_item("Transcribe File               ").ok());
    ASSERT_TRUE(shown(true));
    // The probe's main page moved itself to /moved/on/, so the first choice
    // loaded /moved/on/file; the new window loads /file.
    ASSERT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/file")) << app->output();
    EXPECT_EQ(web_processes(app->app_pid()).size(), 1u);
}

} // namespace

#endif
