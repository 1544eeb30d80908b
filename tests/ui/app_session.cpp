/*
 * Starts the app under dbus-run-session through a small sh script that can first wait for a tray
 * host, then writes the session bus address and its own pid to files in the work directory before
 * exec'ing the executable, so the recorded pid is the app's. The other members read those files or
 * the captured output file: bus_address and run_beside reuse the bus, stop signals the recorded
 * pid, and the probe helpers scan the output for asset-miss log lines. The two free functions
 * measure screenshots with ImageMagick's convert.
 */
#include "ui/app_session.h"

#include <csignal>
#include <sstream>

#include "support/app_environment.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace ui_test {

namespace {

std::string read_file(const fs::path& path) { return test_env::read_text(path); }

} // namespace

int colours_in(const fs::path& image, const std::string& geometry)
{
    // "%k" prints the number of unique colours in the cropped region, and +repage drops the crop's
    // offset; the result is 0 when convert fails.
    auto ran = test_env::run_tool({"convert", image.string(), "-crop", geometry, "+repage", "-format", "%k", "info:"});
    return ran.ok() ? std::atoi(ran.out.c_str()) : 0;
}

double grey_level(const fs::path& image, const std::string& geometry)
{
    // Flattening onto #808080 makes transparent pixels count as mid grey, and fx:mean of the Gray
    // image lies in 0..1, so -1 marks a failed run.
    auto ran = test_env::run_tool({"convert", image.string(), "-background", "#808080", "-flatten", "-crop", geometry,
                                   "+repage", "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"});
    return ran.ok() ? std::atof(ran.out.c_str()) : -1;
}

AppSession::AppSession(const fs::path& executable, const fs::path& work_dir, const VirtualDisplay* display,
                       TrayHost tray_host)
    : m_dir(work_dir)
{
    fs::create_directories(m_dir);
    // Its bus is the one dbus-run-session starts; its login shell is quick,
    // and without a PATH of its own; the app itself chooses WebKit's
    // renderer for a display without a GPU.
    m_env = test_env::app_environment({.display = display ? std::optional(display->name()) : std::nullopt,
                                       .bus_address = std::nullopt,
                                       .shell = "/bin/true",
                                       .app_chooses_renderer = true});
    // The tray host owns its name before the app looks for it.
    const std::string host = tray_host == TrayHost::Present ? LIRRA_TRAY_HOST : "";
    m_started = std::chrono::steady_clock::now();
    // The positional arguments are $1 the bus file, $2 the pid file, $3 the executable and $4 the
    // host, which is empty for Absent. The host is started with "$1.host", and that file is polled
    // 300 times at 0.1 s, about 30 s; after that the app starts anyway. exec keeps the shell's
    // pid, so the pid written by echo $$ is the app's.
    m_runner = test_env::Child({"dbus-run-session", "--", "/bin/sh", "-c",
                                "if [ -n \"$4\" ]; then \"$4\" \"$1.host\" & i=0;"
                                " while [ ! -e \"$1.host\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; fi;"
                                " echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1\"; echo $$ > \"$2\"; exec \"$3\"",
                                "sh", (m_dir / "bus").string(), (m_dir / "pid").string(), executable.string(), host},
                               {.env = m_env, .output_file = m_dir / "output.txt"});
}

std::string AppSession::bus_address() const
{
    std::string bus;
    // The trailing newline from echo shows the write is complete, so a partial read is retried.
    // After 10 s whatever was read, possibly empty, is returned.
    test_env::poll_until(10s, [&] {
        bus = read_file(m_dir / "bus");
        return !bus.empty() && bus.back() == '\n';
    });
    if (!bus.empty() && bus.back() == '\n')
        bus.pop_back();
    return bus;
}

RunResult AppSession::run_beside(const std::vector<std::string>& argv, std::chrono::seconds timeout)
{
    test_env::EnvChanges env = m_env;
    // Without a recorded bus, the tool keeps whatever bus m_env carries.
    if (const std::string bus = bus_address(); !bus.empty())
        env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    auto ran = test_env::run_tool(argv, env, timeout);
    RunResult result;
    // Nothing when the program did not end in time.
    if (ran.ran && !ran.timed_out)
        result.status = ran.exit_code;
    // Standard output comes first, then standard error, not interleaved in time order.
    result.output = ran.out + ran.err;
    return result;
}

test_env::DesktopDriver& AppSession::desktop()
{
    // Built on the first call and reused; a session without a display passes an empty display
    // name.
    if (!m_desktop) {
        auto display = m_env.at("DISPLAY");
        m_desktop.emplace(display.value_or(""), bus_address(), test_env::TrayLabels::AsExported);
    }
    return *m_desktop;
}

AppSession::~AppSession() { stop(); }

void AppSession::stop()
{
    if (!m_runner.running())
        return;
    // The pid file may not be written yet. Then pid is -1, no signal is sent, and only the
    // runner's own stop ends the session.
    int pid = app_pid();
    if (pid > 0)
        ::kill(pid, SIGTERM);
    // SIGTERM gets 5 s before SIGKILL; m_runner.stop then ends dbus-run-session itself within 3 s.
    wait_exit(5s);
    if (m_runner.running() && pid > 0)
        ::kill(pid, SIGKILL);
    m_runner.stop(3s);
}

int AppSession::app_pid() const
{
    std::string text = read_file(m_dir / "pid");
    // -1 while the pid file is still empty.
    return text.empty() ? -1 : std::stoi(text);
}

std::string AppSession::output() const { return read_file(m_dir / "output.txt"); }

bool AppSession::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const
{
    // Polls every 20 ms and rereads the whole output file each time.
    return test_env::poll_until(
        timeout, [&] { return output().find(text) != std::string::npos; }, 20ms);
}

std::optional<int> AppSession::wait_exit(std::chrono::milliseconds timeout)
{
    m_runner.wait_exit(timeout);
    // Stays empty when the app has not ended within the timeout.
    return m_runner.exit_status();
}

std::vector<ProbeReport> AppSession::probe_reports() const
{
    // The first miss of each report: "asset `<path>` not found; fallback to <path>.html".
    std::vector<ProbeReport> reports;
    std::istringstream in(output());
    const std::string start = "asset `/__probe/";
    // Example: "asset `/__probe/main/ready/true` not found; fallback to
    // /__probe/main/ready/true.html" gives window main, name ready and the JSON true. Later misses
    // of the same request fall back to other names and fail the ends_with check.
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(start);
        if (at == std::string::npos)
            continue;
        std::string rest = line.substr(at + start.size());
        auto end = rest.find("` not found; fallback to ");
        if (end == std::string::npos)
            continue;
        std::string path = rest.substr(0, end);
        if (!rest.substr(end).ends_with("/__probe/" + path + ".html"))
            continue;
        auto first = path.find('/');
        auto second = path.find('/', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        // With exceptions off, bad JSON gives a discarded value instead of throwing, and that
        // report is still kept.
        auto value = nlohmann::json::parse(path.substr(second + 1), nullptr, false);
        reports.push_back({path.substr(0, first), path.substr(first + 1, second - first - 1), value});
    }
    return reports;
}

std::optional<nlohmann::json> AppSession::wait_for_report(const std::string& window, const std::string& name,
                                                          std::chrono::milliseconds timeout) const
{
    std::optional<nlohmann::json> found;
    // The first matching report in output order wins; the comma expression stores it and ends the
    // polling.
    test_env::poll_until(timeout, [&] {
        for (const auto& report : probe_reports())
            if (report.window == window && report.name == name)
                return (found = report.value), true;
        return false;
    });
    return found;
}

} // namespace ui_test
