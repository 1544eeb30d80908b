#pragma once
// Real runs of the desktop app: a virtual X display of the test's own and
// the app under `dbus-run-session` (with a tray host on that bus unless
// told), every process ended by its id.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/desktop_driver.h"
#include "support/virtual_display.h"

namespace ui_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_env::VirtualDisplay;

// What a probe page reported: its window, the name of the check and the value.
struct ProbeReport {
    std::string window;
    std::string name;
    nlohmann::json value;
};

// Distinct colours in a region of an image ("WxH+X+Y"): a page that was
// drawn has many, an empty view a few.
int colours_in(const fs::path& image, const std::string& geometry);
// Mean grey level (0 black .. 1 white) of a region of an image, laid on mid grey.
double grey_level(const fs::path& image, const std::string& geometry);

// The desktop the app starts on.
enum class TrayHost { Present, Absent };

// A program run to its end: exit status (nothing when it did not end in
// time) and what it printed on standard output and error.
struct RunResult {
    std::optional<int> status;
    std::string output;
};

class AppSession {
public:
    // Starts `executable` with the current environment (the test's HOME,
    // TMPDIR, PATH) and the given display, or none.
    AppSession(const fs::path& executable, const fs::path& work_dir, const VirtualDisplay* display,
               TrayHost tray_host = TrayHost::Present);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    std::string output() const;
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = 60s) const;
    // Waits until the app has ended; its exit status.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s);
    std::chrono::steady_clock::time_point started() const { return m_started; }
    int app_pid() const;
    // Runs `argv` to its end in the app's environment, on its bus and display.
    RunResult run_beside(const std::vector<std::string>& argv, std::chrono::seconds timeout = 60s);

    // The app's display and bus, its tray menu labels as exported.
    test_env::DesktopDriver& desktop();

    std::vector<ProbeReport> probe_reports() const;
    std::optional<nlohmann::json> wait_for_report(const std::string& window, const std::string& name,
                                                  std::chrono::milliseconds timeout = 60s) const;

private:
    // The address of the bus that dbus-run-session started for the app.
    std::string bus_address() const;
    void stop();

    fs::path m_dir;
    test_env::EnvChanges m_env;
    test_env::Child m_runner;
    std::optional<test_env::DesktopDriver> m_desktop;
    std::chrono::steady_clock::time_point m_started;
};

} // namespace ui_test
