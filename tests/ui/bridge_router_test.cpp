/*
 * Drives BridgeRouter with hand-built messages from fake pages and checks the scripts it evaluates
 * back in them. Answers go through __answer, addressed by page load and id, and subscriptions are
 * announced through __subscribe and __unsubscribe. Grant refusals and dropped messages are checked
 * too. Each message is a JSON header line with id, cmd and page, followed by the arguments.
 * Synchronous commands answer within handle_message, so most tests read the scripts at once.
 * Asynchronous ones answer from the task pool, so the page guards its records with a mutex and
 * lets a test wait for a count.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_app_handle.h"
#include "support/test_env.h"
#include "ui/bridge_router.h"
#include "ui/embedded.h"

namespace {

using namespace std::chrono_literals;

// A page that keeps the scripts evaluated in it; answers may come from workers.
class FakePage : public platform::PageView {
public:
    // The label is matched against the window grants; the id is the view id that subscriptions are
    // kept under.
    FakePage(std::string label, std::uint64_t id) : m_label(std::move(label)), m_id(id) {}

    const std::string& window_label() const override { return m_label; }
    std::uint64_t view_id() const override { return m_id; }
    // notify_all wakes wait_for_scripts, which may run on a different thread than the worker
    // calling this.
    void evaluate(std::string script) override
    {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(std::move(script));
        m_changed.notify_all();
    }
    void start_dragging() override
    {
        std::lock_guard lock(m_mutex);
        ++m_drags;
    }

    std::vector<std::string> scripts()
    {
        std::lock_guard lock(m_mutex);
        return m_scripts;
    }
    int drags()
    {
        std::lock_guard lock(m_mutex);
        return m_drags;
    }
    // Returns false if fewer than count scripts arrived within 30 s.
    bool wait_for_scripts(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_scripts.size() >= count; });
    }

private:
    std::string m_label;
    std::uint64_t m_id;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_scripts;
    int m_drags = 0;
};

std::vector<std::uint8_t> icon_png()
{
    std::string bytes = test_env::read_text(std::filesystem::path(LIRRA_SOURCE_DIR) / "icons/icon.png");
    return {bytes.begin(), bytes.end()};
}

// Example: message(7, "get_language", "{}") gives {"id":7,"cmd":"get_language","page":"pg"}, a
// newline, then {}. Command and page are pasted in as they are, so they must not contain quotes.
std::string message(int id, const std::string& command, const std::string& args, const std::string& page = "pg")
{
    return "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + command + "\",\"page\":\"" + page + "\"}\n" + args;
}

class Bridge : public ::testing::Test {
protected:
    test_env::TempEnvironment env;
    std::vector<std::uint8_t> png = icon_png();
    ui::ApplicationContext context = *ui::make_application_context(ui::embedded_assets(), png);
    platform::StateRegistry states;
    platform::TaskPool tasks;
    app::CommandContext commands{states, tasks};
    // The router gets a recording app handle over the context's declared windows.
    ui::BridgeRouter router{context, commands, std::make_shared<platform::RecordingAppHandle>(context.windows)};
    // View ids 1, 2 and 3 are the keys later passed to subscriptions and forget_view.
    std::shared_ptr<FakePage> main = std::make_shared<FakePage>("main", 1);
    std::shared_ptr<FakePage> recorder = std::make_shared<FakePage>("recorder", 2);
    std::shared_ptr<FakePage> credits = std::make_shared<FakePage>("credits", 3);
};

TEST_F(Bridge, AnswersApplicationCommandsInThePageThatAsked)
{
    router.handle_message(main, message(7, "get_language", "{}"));
    router.handle_message(credits, message(8, "get_language", "{}"));
    // Each answer goes to the page that sent the message, before handle_message returns.
    EXPECT_EQ(main->scripts(), std::vector<std::string>{"window.__LIRRA_IPC__.__answer(\"pg\", 7, true, \"auto\")"});
    EXPECT_EQ(credits->scripts(), std::vector<std::string>{"window.__LIRRA_IPC__.__answer(\"pg\", 8, true, \"auto\")"});
}

// Ids count from 1 in every page load: the answer names the load that asked,
// also when it comes after the view has loaded another page.
TEST_F(Bridge, AnswersAreAddressedToThePageLoadThatAsked)
{
    // download_model runs as a task, so its answer can come after the second load's messages.
    // Waiting for four scripts covers the listen's subscribe and answer, the get_language answer
    // and this late one. Both loads use id 1, so only the page token tells them apart.
    router.handle_message(main, message(1, "download_model", "{\"modelName\":7}", "first-load"));
    router.handle_message(main,
                          message(1, "plugin:event|listen",
                                  R"({"event":"start-recording","target":{"kind":"Any"},"handler":1})", "second-load"));
    router.handle_message(main, message(2, "get_language", "{}", "second-load"));
    ASSERT_TRUE(main->wait_for_scripts(4));
    auto scripts = main->scripts();
    auto find = [&](const std::string& start) {
        return std::count_if(scripts.begin(), scripts.end(),
                             [&](const std::string& s) { return s.starts_with(start); });
    };
    // Matched with starts_with, because the error text continues past this prefix.
    EXPECT_EQ(find("window.__LIRRA_IPC__.__answer(\"first-load\", 1, false, \"invalid args `modelName`"), 1)
        << ::testing::PrintToString(scripts);
    EXPECT_EQ(find("window.__LIRRA_IPC__.__subscribe(\"second-load\", \"start-recording\", 1, 1)"), 1);
    EXPECT_EQ(find("window.__LIRRA_IPC__.__answer(\"second-load\", 1, true, 1)"), 1);
    EXPECT_EQ(find("window.__LIRRA_IPC__.__answer(\"second-load\", 2, true, \"auto\")"), 1);
}

TEST_F(Bridge, CommandErrorsRejectWithTheirText)
{
    // Command names are matched case-sensitively.
    router.handle_message(main, message(1, "Get_language", "{}"));
    router.handle_message(main, message(2, "set_language", "{}"));
    auto scripts = main->scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], "window.__LIRRA_IPC__.__answer(\"pg\", 1, false, \"Command Get_language not found\")");
    // A missing key is reported with both the key and the command named.
    EXPECT_EQ(scripts[1], "window.__LIRRA_IPC__.__answer(\"pg\", 2, false, "
                          "\"invalid args `language` for command `set_language`: "
                          "command set_language missing required key language\")");
}

TEST_F(Bridge, AsynchronousCommandsAnswerLaterFromTheirTask)
{
    // A wrong type for modelName is still reported through the task's later answer, not at once.
    router.handle_message(main, message(3, "download_model", "{\"modelName\":7}"));
    ASSERT_TRUE(main->wait_for_scripts(1));
    auto script = main->scripts().at(0);
    EXPECT_TRUE(script.starts_with(
        "window.__LIRRA_IPC__.__answer(\"pg\", 3, false, \"invalid args `modelName` for command `download_model`"))
        << script;
}

TEST_F(Bridge, SubscriptionsAreNumberedAndAnnouncedBeforeTheAnswer)
{
    // Subscription ids come from one counter across views: main gets 1 and recorder 2, though both
    // asked with message id 1. The answer carries the subscription id, and __subscribe also
    // carries the handler number the page passed.
    router.handle_message(
        main, message(1, "plugin:event|listen", R"({"event":"start-recording","target":{"kind":"Any"},"handler":5})"));
    router.handle_message(recorder, message(1, "plugin:event|listen",
                                            R"({"event":"stop-recording","target":{"kind":"Any"},"handler":9})"));
    EXPECT_EQ(main->scripts(), (std::vector<std::string>{
                                   "window.__LIRRA_IPC__.__subscribe(\"pg\", \"start-recording\", 1, 5)",
                                   "window.__LIRRA_IPC__.__answer(\"pg\", 1, true, 1)",
                               }));
    EXPECT_EQ(recorder->scripts(), (std::vector<std::string>{
                                       "window.__LIRRA_IPC__.__subscribe(\"pg\", \"stop-recording\", 2, 9)",
                                       "window.__LIRRA_IPC__.__answer(\"pg\", 1, true, 2)",
                                   }));
    // subscriptions takes a view id, here 1 for main.
    ASSERT_EQ(router.subscriptions(1).size(), 1u);
    EXPECT_EQ(router.subscriptions(1)[0].event, "start-recording");

    // eventId names the subscription to remove; its __unsubscribe comes before the null answer.
    router.handle_message(main, message(2, "plugin:event|unlisten", R"({"event":"start-recording","eventId":1})"));
    EXPECT_EQ(main->scripts().at(2), "window.__LIRRA_IPC__.__unsubscribe(\"pg\", \"start-recording\", 1)");
    EXPECT_EQ(main->scripts().at(3), "window.__LIRRA_IPC__.__answer(\"pg\", 2, true, null)");
    EXPECT_TRUE(router.subscriptions(1).empty());
}

TEST_F(Bridge, TheCreditsWindowHasNoGrant)
{
    // Refusals come as failed answers naming the command and the window. No drag happens and no
    // subscription is recorded for view 3.
    router.handle_message(credits, message(1, "plugin:event|listen",
                                           R"({"event":"start-recording","target":{"kind":"Any"},"handler":1})"));
    router.handle_message(credits, message(2, "plugin:event|unlisten", R"({"event":"start-recording","eventId":1})"));
    router.handle_message(credits, message(3, "plugin:window|start_dragging", "{}"));
    EXPECT_EQ(
        credits->scripts(),
        (std::vector<std::string>{
            "window.__LIRRA_IPC__.__answer(\"pg\", 1, false, \"plugin:event|listen not allowed on window credits\")",
            "window.__LIRRA_IPC__.__answer(\"pg\", 2, false, \"plugin:event|unlisten not allowed on window credits\")",
            "window.__LIRRA_IPC__.__answer(\"pg\", 3, false, "
            "\"plugin:window|start_dragging not allowed on window credits\")",
        }));
    EXPECT_EQ(credits->drags(), 0);
    EXPECT_TRUE(router.subscriptions(3).empty());
}

TEST_F(Bridge, DraggingIsForMainAndRecorder)
{
    router.handle_message(main, message(1, "plugin:window|start_dragging", "{}"));
    router.handle_message(recorder, message(1, "plugin:window|start_dragging", "{}"));
    EXPECT_EQ(main->drags(), 1);
    EXPECT_EQ(recorder->drags(), 1);
    EXPECT_EQ(main->scripts(), std::vector<std::string>{"window.__LIRRA_IPC__.__answer(\"pg\", 1, true, null)"});
}

TEST_F(Bridge, OtherShellCommandsAreRefusedByName)
{
    // A shell command outside the handled set is refused as not found, with the same text as an
    // unknown application command.
    router.handle_message(main, message(1, "plugin:window|close", "{}"));
    EXPECT_EQ(main->scripts(),
              std::vector<std::string>{
                  "window.__LIRRA_IPC__.__answer(\"pg\", 1, false, \"Command plugin:window|close not found\")"});
}

TEST_F(Bridge, MalformedSubscriptionsAreRejected)
{
    // The args are an array, lack event, lack handler, have a string handler, or are not JSON at
    // all.
    const char* bad[] = {R"([])", R"({"handler":1})", R"({"event":"x"})", R"({"event":"x","handler":"1"})", "{"};
    int id = 0;
    for (const char* args : bad)
        router.handle_message(main, message(++id, "plugin:event|listen", args));
    auto scripts = main->scripts();
    ASSERT_EQ(scripts.size(), std::size(bad));
    for (const auto& script : scripts)
        EXPECT_NE(script.find(", false, \"invalid args for command plugin:event|listen: "), std::string::npos)
            << script;
    EXPECT_TRUE(router.subscriptions(1).empty());
}

TEST_F(Bridge, MessagesWithoutAHeaderAreDropped)
{
    // None of these has a usable header: one has no newline, one lacks id and page, one is not an
    // object. So there is nothing to address an answer to, and no script is evaluated.
    router.handle_message(main, "get_language");
    router.handle_message(main, "{\"cmd\":\"get_language\"}\n{}");
    router.handle_message(main, "[1]\n{}");
    EXPECT_TRUE(main->scripts().empty());
}

TEST_F(Bridge, AReplacedPageLosesItsSubscriptions)
{
    router.handle_message(main,
                          message(1, "plugin:event|listen", R"({"event":"a","target":{"kind":"Any"},"handler":1})"));
    router.handle_message(recorder,
                          message(1, "plugin:event|listen", R"({"event":"a","target":{"kind":"Any"},"handler":1})"));
    // Drops only view 1's subscriptions, as when its page is replaced.
    router.forget_view(1);
    EXPECT_TRUE(router.subscriptions(1).empty());
    EXPECT_EQ(router.subscriptions(2).size(), 1u);
}

} // namespace
