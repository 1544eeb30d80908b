// A page load gets the answers to its own invocations only, also when the view
// has loaded another page while a command was still running.
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/app_session.h"

#ifdef LIRRA_RELOAD_PROBE_APP

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(BridgeAcrossPageLoads, ALateAnswerToTheLastPageLoadIsNotTakenByTheNewOne)
{
    test_env::TempEnvironment env;
    test_env::VirtualDisplay display;
    if (!display.ready())
        GTEST_SKIP() << "Xvfb could not be started";

    // The converter of the first load's upload waits until the second load's
    // has started, then fails; the second one fails 2 s after that, so the
    // first answer comes while the second load waits for its own.
    const fs::path marks = env.root() / "marks";
    fs::create_directories(marks);
    const std::string m = "'" + marks.string() + "'";
    env.add_program("ffmpeg",
                    "[ \"$1\" = --version ] && exit 0\n"
                    "name=$(basename \"$2\")\n"
                    "wait_for() { i=0; while [ ! -e \"$1\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; }\n"
                    "case \"$name\" in\n"
                    "*old-load*) wait_for "
                        + m + "/new-started; touch " + m
                        + "/old-ended ;;\n"
                          "*new-load*) touch "
                        + m + "/new-started; wait_for " + m
                        + "/old-ended; sleep 2 ;;\n"
                          "esac\n"
                          "echo \"gave up on $name\" >&2\n"
                          "exit 1");

    ui_test::AppSession app(LIRRA_RELOAD_PROBE_APP, env.root() / "run", &display);
    auto answer = app.wait_for_report("main", "second_answer", 120s);
    ASSERT_TRUE(answer.has_value()) << app.output();
    EXPECT_TRUE(fs::exists(marks / "old-ended")) << "the first load's command was answered while the second waited";
    ASSERT_TRUE(answer->contains("err")) << answer->dump();
    const std::string error = (*answer)["err"].get<std::string>();
    EXPECT_NE(error.find("new-load.m4a"), std::string::npos) << error;
    EXPECT_EQ(error.find("old-load.m4a"), std::string::npos) << error;
}

} // namespace

#endif
