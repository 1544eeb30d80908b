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

// What the tests of the real key listener need: a virtual X display, key
// presses sent to it, and a child process to run a listener in (listener
// threads live as long as their process).
namespace shortcuts_test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// An Xvfb server of its own, ended (by its pid) when the object goes.
class VirtualDisplay {
public:
    // On a display number Xvfb finds free, or on `number`.
    explicit VirtualDisplay(std::optional<int> number = std::nullopt);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const { return m_number.has_value(); }
    // ":N"
    std::string name() const;

    // A display number that no server uses now, from a range few others use.
    static int unused_number();

private:
    int m_pid = -1;
    std::optional<int> m_number;
};

// Runs `xdotool` with `args` on `display`; false when it failed.
bool xdotool(const std::string& display, const std::vector<std::string>& args);
// Loads a keyboard layout ("fr", "de") with setxkbmap; false when it failed.
bool set_keyboard_layout(const std::string& display, const std::string& layout);

// Sets (or, with nothing, unsets) an environment variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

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
