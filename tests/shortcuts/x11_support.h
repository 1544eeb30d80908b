#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_env.h"
#include "support/virtual_display.h"

// What the tests of the real key listener need: a virtual X display, key
// presses sent to it, and a child process to run a listener in (listener
// threads live as long as their process).
namespace shortcuts_test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The shared virtual display, on a number Xvfb finds free or on `number`.
// No reset when the last client leaves: it would drop a keyboard layout
// loaded between two clients.
class VirtualDisplay : public test_env::VirtualDisplay {
public:
    explicit VirtualDisplay(std::optional<int> number = std::nullopt)
        : test_env::VirtualDisplay({.xvfb_args = {"-noreset"}, .number = number})
    {
    }
    bool running() const { return ready(); }
};

// Runs `xdotool` with `args` on `display`; false when it failed.
bool xdotool(const std::string& display, const std::vector<std::string>& args);
// Loads a keyboard layout ("fr", "de") with setxkbmap; false when it failed.
bool set_keyboard_layout(const std::string& display, const std::string& layout);

using ScopedEnv = test_env::ScopedVariable;

// This test program run again as a key-listener process (see
// listener_child.cpp): JSON lines in on stdin; on stdout the application's
// records as JSON lines and the program's diagnostics as plain lines.
class ListenerProcess {
public:
    // `display`: the DISPLAY the child sees; nothing leaves it unset.
    explicit ListenerProcess(std::optional<std::string> display);
    ~ListenerProcess();
    ListenerProcess(const ListenerProcess&) = delete;
    ListenerProcess& operator=(const ListenerProcess&) = delete;

    void send(const Json& line);
    // The first JSON line from `from` on that satisfies `match`.
    std::optional<Json> wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout,
                                 std::size_t from = 0);
    std::optional<Json> wait_for_event(const std::string& name, std::chrono::milliseconds timeout,
                                       std::size_t from = 0);
    // Waits until stdout (or stderr) holds `text`.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout, bool on_stderr = false);

    std::vector<Json> lines();
    std::string stdout_text();
    std::string stderr_text();

private:
    void read_stream(int fd, bool is_stdout);

    int m_pid = -1;
    int m_stdin = -1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Json> m_lines;
    std::string m_stdout;
    std::string m_stderr;
    std::thread m_stdout_reader;
    std::thread m_stderr_reader;
};

} // namespace shortcuts_test
