#include "ui/app_session.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/process.h"
#include "support/child_process.h"

extern char** environ;

namespace ui_test {

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

template <class Predicate>
bool poll_until(std::chrono::milliseconds timeout, Predicate ready)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The environment of the child: ours, with the given variables set or (empty value) removed.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('='))))
            out.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            out.push_back(name + "=" + value);
    return out;
}

int spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> arg_copy = args, env_copy = env;
    std::vector<char*> argv, envp;
    for (auto& arg : arg_copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env_copy)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Ends a child by its id: politely, then by force; reaps it.
void end_process(int pid, std::optional<int>* status = nullptr)
{
    if (pid <= 0)
        return;
    auto reaped = [&] {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != pid)
            return false;
        if (status)
            *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    };
    if (reaped())
        return;
    ::kill(pid, SIGTERM);
    if (poll_until(3s, reaped))
        return;
    ::kill(pid, SIGKILL);
    poll_until(3s, reaped);
}

} // namespace

int colours_in(const fs::path& image, const std::string& geometry)
{
    auto ran = platform::run_process("convert", {image.string(), "-crop", geometry, "+repage", "-format", "%k", "info:"});
    return ran && ran->success() ? std::atoi(ran->stdout_data.c_str()) : 0;
}

double grey_level(const fs::path& image, const std::string& geometry)
{
    auto ran = platform::run_process("convert", {image.string(), "-background", "#808080", "-flatten", "-crop", geometry,
                                                 "+repage", "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"});
    return ran && ran->success() ? std::atof(ran->stdout_data.c_str()) : -1;
}

bool VirtualDisplay::screenshot(const fs::path& file) const
{
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", name()}};
    auto ran = platform::run_process("import", {"-window", "root", file.string()}, options);
    return ran && ran->success() && fs::exists(file);
}

bool VirtualDisplay::click(int x, int y, int button) const
{
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", name()}};
    auto ran = platform::run_process(
        "xdotool", {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", std::to_string(button)},
        options);
    return ran && ran->success();
}

bool VirtualDisplay::key(const std::string& keys) const
{
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", name()}};
    auto ran = platform::run_process("xdotool", {"key", keys}, options);
    return ran && ran->success();
}

std::vector<std::string> VirtualDisplay::visible_window_titles() const
{
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", name()}};
    auto ran = platform::run_process("xdotool", {"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"},
                                     options);
    std::vector<std::string> titles;
    if (!ran)
        return titles;
    std::istringstream in(ran->stdout_data);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            titles.push_back(line);
    return titles;
}

AppSession::AppSession(const fs::path& executable, const fs::path& work_dir, const VirtualDisplay* display,
                       TrayHost tray_host)
    : m_dir(work_dir)
{
    fs::create_directories(m_dir);
    m_env = {
        {"DISPLAY", display ? display->name() : ""},
        {"WAYLAND_DISPLAY", ""},
        {"DBUS_SESSION_BUS_ADDRESS", ""},
        {"XDG_RUNTIME_DIR", ""},
        // The login shell the app consults at start: quick, and without a PATH of its own.
        {"SHELL", "/bin/true"},
        {"G_MESSAGES_DEBUG", "lirra"},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        // The app itself chooses WebKit's renderer for a display without a GPU.
        {"WEBKIT_DISABLE_DMABUF_RENDERER", ""},
    };
    // The tray host owns its name before the app looks for it.
    const std::string host = tray_host == TrayHost::Present ? LIRRA_TRAY_HOST : "";
    m_started = std::chrono::steady_clock::now();
    m_runner_pid = spawn({"dbus-run-session", "--", "/bin/sh", "-c",
                          "if [ -n \"$4\" ]; then \"$4\" \"$1.host\" & i=0;"
                          " while [ ! -e \"$1.host\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; fi;"
                          " echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1\"; echo $$ > \"$2\"; exec \"$3\"",
                          "sh", (m_dir / "bus").string(), (m_dir / "pid").string(), executable.string(), host},
                         child_environment(m_env), m_dir / "output.txt");
}

RunResult AppSession::run_beside(const std::vector<std::string>& argv, std::chrono::seconds timeout)
{
    std::string bus;
    poll_until(10s, [&] {
        bus = read_file(m_dir / "bus");
        return !bus.empty() && bus.back() == '\n';
    });
    test_env::EnvChanges env;
    for (const auto& [name, value] : m_env)
        env[name] = value.empty() ? std::nullopt : std::optional<std::string>(value);
    if (!bus.empty())
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.substr(0, bus.size() - 1);
    auto ran = test_env::run_tool(argv, env, timeout);
    RunResult result;
    // The time-out's own statuses: the program did not end in time.
    if (ran.ran && ran.exit_code != 124 && ran.exit_code != 137)
        result.status = ran.exit_code;
    result.output = ran.out + ran.err;
    return result;
}

AppSession::~AppSession() { stop(); }

void AppSession::stop()
{
    if (m_status || m_runner_pid <= 0)
        return;
    int pid = app_pid();
    if (pid > 0)
        ::kill(pid, SIGTERM);
    wait_exit(5s);
    if (!m_status && pid > 0)
        ::kill(pid, SIGKILL);
    end_process(m_runner_pid, &m_status);
}

int AppSession::app_pid() const
{
    std::string text = read_file(m_dir / "pid");
    return text.empty() ? -1 : std::stoi(text);
}

std::string AppSession::output() const { return read_file(m_dir / "output.txt"); }

bool AppSession::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const
{
    return poll_until(timeout, [&] { return output().find(text) != std::string::npos; });
}

std::optional<int> AppSession::wait_exit(std::chrono::milliseconds timeout)
{
    if (m_status || m_runner_pid <= 0)
        return m_status;
    poll_until(timeout, [&] {
        int raw = 0;
        if (::waitpid(m_runner_pid, &raw, WNOHANG) != m_runner_pid)
            return false;
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    });
    return m_status;
}

std::optional<std::string> AppSession::gdbus(const std::vector<std::string>& args)
{
    std::string bus;
    poll_until(10s, [&] {
        bus = read_file(m_dir / "bus");
        return !bus.empty() && bus.back() == '\n';
    });
    if (bus.empty())
        return std::nullopt;
    bus.pop_back();
    platform::ProcessOptions options;
    options.extra_env = {{"DBUS_SESSION_BUS_ADDRESS", bus}};
    auto ran = platform::run_process("gdbus", args, options);
    if (!ran || !ran->success())
        return std::nullopt;
    return ran->stdout_data;
}

// The bus name that exports the tray menu (the app's own connection).
std::optional<std::string> AppSession::tray_owner()
{
    if (m_tray_owner)
        return m_tray_owner;
    auto names = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                        "--method", "org.freedesktop.DBus.ListNames"});
    if (!names)
        return std::nullopt;
    std::regex unique("':[0-9.]+'");
    for (auto it = std::sregex_iterator(names->begin(), names->end(), unique); it != std::sregex_iterator(); ++it) {
        std::string name = it->str().substr(1, it->str().size() - 2);
        // Another GDBus connection (the tray host's) answers for any path, with nothing in it.
        auto menu = gdbus({"introspect", "--session", "--dest", name, "--object-path",
                           "/org/ayatana/NotificationItem/lirra/Menu"});
        if (menu && menu->find("com.canonical.dbusmenu") != std::string::npos)
            return m_tray_owner = name;
    }
    return std::nullopt;
}

std::string AppSession::tray_layout()
{
    std::optional<std::string> layout;
    poll_until(30s, [&] {
        auto owner = tray_owner();
        if (owner)
            layout = gdbus({"call", "--session", "--dest", *owner, "--object-path",
                            "/org/ayatana/NotificationItem/lirra/Menu", "--method", "com.canonical.dbusmenu.GetLayout",
                            "--", "0", "-1", "['label','type','icon-data']"});
        return layout.has_value();
    });
    return layout.value_or("");
}

std::map<std::string, int> AppSession::tray_items()
{
    std::map<std::string, int> items;
    std::string layout = tray_layout();
    std::regex item(R"(\((\d+), \{'label': <'([^']*)'>)");
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), item); it != std::sregex_iterator(); ++it)
        items[(*it)[2].str()] = std::stoi((*it)[1].str());
    return items;
}

bool AppSession::choose_tray_item(const std::string& label)
{
    auto items = tray_items();
    auto owner = tray_owner();
    if (!items.contains(label) || !owner)
        return false;
    return gdbus({"call", "--session", "--dest", *owner, "--object-path", "/org/ayatana/NotificationItem/lirra/Menu",
                  "--method", "com.canonical.dbusmenu.Event", "--", std::to_string(items[label]), "clicked", "<0>", "0"})
        .has_value();
}

std::vector<ProbeReport> AppSession::probe_reports() const
{
    // The first miss of each report: "asset `<path>` not found; fallback to <path>.html".
    std::vector<ProbeReport> reports;
    std::istringstream in(output());
    const std::string start = "asset `/__probe/";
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
        auto value = nlohmann::json::parse(path.substr(second + 1), nullptr, false);
        reports.push_back({path.substr(0, first), path.substr(first + 1, second - first - 1), value});
    }
    return reports;
}

std::optional<nlohmann::json> AppSession::wait_for_report(const std::string& window, const std::string& name,
                                                          std::chrono::milliseconds timeout) const
{
    std::optional<nlohmann::json> found;
    poll_until(timeout, [&] {
        for (const auto& report : probe_reports())
            if (report.window == window && report.name == name)
                return (found = report.value), true;
        return false;
    });
    return found;
}

} // namespace ui_test
