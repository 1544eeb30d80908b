#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_lines_child.h"
#include "support/test_env.h"
#include "support/virtual_display.h"

// What the tests of the real key listener need: a virtual X display, key
// presses sent to it, and a child process to run a listener in (listener
// threads live as long as their process).
namespace shortcuts_test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The options of the shared virtual display, on a number Xvfb finds free or
// on `number`. No reset when the last client leaves: it would drop a keyboard
// layout loaded between two clients.
inline test_env::DisplayOptions keyboard_display(std::optional<int> number = std::nullopt)
{
    return {.xvfb_args = {"-noreset"}, .number = number};
}

// Runs `xdotool` with `args` on `display`; false when it failed.
bool xdotool(const std::string& display, const std::vector<std::string>& args);
// Loads a keyboard layout ("fr", "de") with setxkbmap; false when it failed.
bool set_keyboard_layout(const std::string& display, const std::string& layout);

// This test program run again as a key-listener process (see
// listener_child.cpp): JSON lines in on stdin; on stdout the application's
// records as JSON lines and the program's diagnostics as plain lines.
class ListenerProcess {
public:
    using Stream = test_env::JsonLinesChild::Stream;

    // `display`: the DISPLAY the child sees; nothing leaves it unset.
    explicit ListenerProcess(std::optional<std::string> display);

    void send(const Json& line) { m_child.send_line(line); }
    // The first JSON line from `from` on that satisfies `match`.
    std::optional<Json> wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout,
                                 std::size_t from = 0)
    {
        return m_child.wait_for(match, timeout, from);
    }
    std::optional<Json> wait_for_event(const std::string& name, std::chrono::milliseconds timeout,
                                       std::size_t from = 0);
    // Waits until stdout (or the stream told) holds `text`.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout, Stream stream = Stream::Stdout)
    {
        return m_child.wait_for_output(text, timeout, stream);
    }

    std::vector<Json> lines() { return m_child.protocol_lines(); }
    std::string stdout_text() { return m_child.stdout_text(); }
    std::string stderr_text() { return m_child.stderr_text(); }

private:
    // The child ends when its input does.
    test_env::JsonLinesChild m_child;
};

} // namespace shortcuts_test
