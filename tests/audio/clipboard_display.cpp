#include "audio/clipboard_display.h"

namespace clipboard_test {

namespace {

// Only a tool that hangs reaches it: a busy machine takes well over five
// seconds to move a text of megabytes between two clients.
constexpr auto clipboard_tool_time_limit = std::chrono::seconds(120);

} // namespace

std::optional<std::string> read_clipboard(const std::string& display, const std::string& target)
{
    auto run = test_env::run_tool({"xclip", "-o", "-selection", "clipboard", "-t", target}, {{"DISPLAY", display}},
                                  clipboard_tool_time_limit);
    if (!run.ok())
        return std::nullopt;
    return run.out;
}

bool take_clipboard(const std::string& display, const std::string& text)
{
    // xclip forks a child that serves the selection; the parent returns once
    // it has taken it. The child ends when it loses the selection or the
    // display goes, so it cannot outlive the test's server.
    return test_env::run_tool({"xclip", "-i", "-selection", "clipboard"}, {{"DISPLAY", display}},
                              clipboard_tool_time_limit, {.stdin_data = text})
        .ok();
}

} // namespace clipboard_test
