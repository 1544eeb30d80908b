#pragma once
// A desktop of the test's own: an Xvfb display, a window manager on it where
// one is needed, and a session bus where GTK runs. Each process is ended by
// its id when its object goes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace test_env {

struct DisplayOptions {
    // More arguments for Xvfb, e.g. "-extension", "XTEST" to leave one out.
    std::vector<std::string> xvfb_args{};
    // A display number of the test's choosing instead of one Xvfb finds free.
    std::optional<int> number{};
    // Where Xvfb's output goes; nowhere unless told.
    std::optional<fs::path> log_file{};
};

// Xvfb, 1280x800, no TCP; ready once it reported its display number on its
// -displayfd descriptor, which it does when it accepts clients.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const DisplayOptions& options = {});
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return m_number.has_value(); }
    // ":N"
    std::string name() const { return ":" + std::to_string(m_number.value_or(-1)); }
    const std::string& failure() const { return m_failure; }
    // Ends the server at once, as a display that goes away.
    void kill_now() { m_server.kill_now(); }

    // A display number that no server uses now, from a range few others use.
    static int unused_number();

private:
    Child m_server;
    std::optional<int> m_number;
    std::string m_failure;
};

// A window manager on the display (openbox), as every desktop has one: it
// gives the focus to new windows that accept it and keeps windows above.
class WindowManager {
public:
    WindowManager(const EnvChanges& env, const fs::path& log_file);
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }

private:
    Child m_manager;
    std::string m_failure;
};

// A session bus from dbus-run-session. Its child is a shell that writes the
// bus address and then waits on a pipe of ours: closing the pipe ends the
// child, and dbus-run-session then ends the bus daemon and exits.
class SessionBus {
public:
    SessionBus(const fs::path& work_dir, const EnvChanges& env);
    ~SessionBus();
    bool ready() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    const std::string& failure() const { return m_failure; }

private:
    Child m_runner;
    std::string m_address;
    std::string m_failure;
};

} // namespace test_env
