#include "audio/clipboard_display.h"

#include "platform/process.h"

namespace clipboard_test {

namespace {

// Only a tool that hangs reaches it: a busy machine takes well over five
// seconds to move a text of megabytes between two clients.
constexpr const char* clipboard_tool_time_limit = "120";

} // namespace

std::optional<std::string> read_clipboard(const std::string& display, const std::string& target)
{
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", display}};
    auto run = platform::run_process(
        "timeout", {clipboard_tool_time_limit, "xclip", "-o", "-selection", "clipboard", "-t", target}, options);
    if (!run || !run->success())
        return std::nullopt;
    return run->stdout_data;
}

bool take_clipboard(const std::string& display, const std::string& text)
{
    // xclip forks a child that serves the selection; the parent returns once
    // it has taken it. The child ends when it loses the selection or the
    // display goes, so it cannot outlive the test's server.
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", display}};
    options.stdin_data = text;
    // Its output goes nowhere, or reading it would wait for the child.
    auto run = platform::run_process("sh",
                                     {"-c", "exec timeout " + std::string(clipboard_tool_time_limit) +
                                                " xclip -i -selection clipboard >/dev/null 2>&1"},
                                     options);
    return run && run->success();
}

} // namespace clipboard_test
