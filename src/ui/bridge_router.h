#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "platform/page_bridge/page_bridge.h"
#include "ui/application_context.h"

namespace ui {

// Routes what pages post through their bridge: the shell's built-in commands
// (event subscriptions, window dragging) are answered here, subject to the
// context's grants; every other name goes to the command dispatcher.
// Runs on the main thread; answers may come later from worker threads.
class BridgeRouter {
public:
    struct Subscription {
        std::string event;
        std::int64_t id = 0;
    };

    BridgeRouter(const ApplicationContext& context, app::CommandContext& commands, platform::AppHandlePtr app);

    // Every message with a readable header is answered once, now or later;
    // any other is dropped, with the reason.
    std::expected<void, std::string> handle_message(const platform::PageViewPtr& view, std::string_view message);
    // The page was replaced or its view destroyed: its subscriptions are gone.
    void forget_view(std::uint64_t view_id);
    std::vector<Subscription> subscriptions(std::uint64_t view_id) const;

private:
    using Answer = app::CommandResult;

    Answer run_builtin(const platform::PageViewPtr& view, const platform::PageRequest& request);
    Answer listen(const platform::PageViewPtr& view, const platform::PageRequest& request);
    Answer unlisten(const platform::PageViewPtr& view, const platform::PageRequest& request);

    const ApplicationContext& m_context;
    app::CommandContext& m_commands;
    platform::AppHandlePtr m_app;
    std::map<std::uint64_t, std::vector<Subscription>> m_subscriptions;
    std::int64_t m_last_subscription = 0;
};

// Answers one invocation in the page load that sent it, from any thread.
void answer_in_page(platform::PageView& view, std::string_view page, std::int64_t id, const app::CommandResult& result);

} // namespace ui
