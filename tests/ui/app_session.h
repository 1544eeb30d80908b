#pragma once
// Real runs of the desktop app: a virtual X display of the test's own and
// the app under `dbus-run-session`, every process ended by its id.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/virtual_display.h"

namespace ui_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The shared virtual display, with what the tests do on it.
class VirtualDisplay : public test_env::VirtualDisplay {
public:
    // Grabs the whole screen into a PNG file.
    bool screenshot(const fs::path& file) const;
    // A click at screen coordinates: button 1 left, 3 right.
    bool click(int x, int y, int button = 1) const;
    // Presses a key combination such as "ctrl+space".
    bool key(const std::string& keys) const;
    // Titles of the windows mapped on screen.
    std::vector<std::string> visible_window_titles() const;
};

// What a probe page reported: its window, the name of the check and the value.
struct ProbeReport {
    std::string window;
    std::string name;
    nlohmann::json value;
};

class AppSession {
public:
    // Starts `executable` with the current environment (the test's HOME,
    // TMPDIR, PATH) and the given display, or none.
    AppSession(const fs::path& executable, const fs::path& work_dir, const VirtualDisplay* display);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    std::string output() const;
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = 60s) const;
    // Waits until the app has ended; its exit status.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s);
    std::chrono::steady_clock::time_point started() const { return m_started; }
    int app_pid() const;

    // The tray menu as exported over D-Bus: label -> item id.
    std::map<std::string, int> tray_items();
    std::string tray_layout();
    bool choose_tray_item(const std::string& label);

    std::vector<ProbeReport> probe_reports() const;
    std::optional<nlohmann::json> wait_for_report(const std::string& window, const std::string& name,
                                                  std::chrono::milliseconds timeout = 60s) const;

private:
    std::optional<std::string> gdbus(const std::vector<std::string>& args);
    std::optional<std::string> tray_owner();
    void stop();

    fs::path m_dir;
    int m_runner_pid = -1;
    std::optional<int> m_status;
    std::optional<std::string> m_tray_owner;
    std::chrono::steady_clock::time_point m_started;
};

} // namespace ui_test
