#include "x11_support.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process.h"

extern char** environ;

namespace shortcuts_test {

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Ends a child by its pid: politely first, then for sure.
void end_process(int pid, std::chrono::milliseconds grace)
{
    if (pid <= 0)
        return;
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string self_path()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

} // namespace

bool xdotool(const std::string& display, const std::vector<std::string>& args)
{
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", display}};
    auto run = platform::run_process("xdotool", args, options);
    return run && run->success();
}

bool set_keyboard_layout(const std::string& display, const std::string& layout)
{
    auto run = platform::run_process("setxkbmap", {"-display", display, layout});
    return run && run->success();
}

ListenerProcess::ListenerProcess(std::optional<std::string> display)
{
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env{"LIRRA_LISTENER_CHILD=1"};
    if (display)
        env.push_back("DISPLAY=" + *display);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("DISPLAY=") && !text.starts_with("LIRRA_LISTENER_CHILD=") && !text.starts_with("GTEST_"))
            env.emplace_back(text);
    }
    std::vector<std::string> args{self_path(), "--gtest_filter=ListenerChild.DISABLED_Run",
                                  "--gtest_also_run_disabled_tests"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    auto argv = pointers(args);
    auto envp = pointers(env);
    std::signal(SIGPIPE, SIG_IGN);
    int error = ::posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) {
        m_pid = -1;
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("could not start the listener process");
    }
    m_stdin = in[1];
    m_stdout_reader = std::thread([this, fd = out[0]] { read_stream(fd, true); });
    m_stderr_reader = std::thread([this, fd = err[0]] { read_stream(fd, false); });
}

ListenerProcess::~ListenerProcess()
{
    if (m_stdin >= 0)
        ::close(m_stdin); // the child ends when its input does
    end_process(m_pid, 3s);
    if (m_stdout_reader.joinable())
        m_stdout_reader.join();
    if (m_stderr_reader.joinable())
        m_stderr_reader.join();
}

void ListenerProcess::send(const Json& line)
{
    std::string text = line.dump() + "\n";
    [[maybe_unused]] ssize_t written = ::write(m_stdin, text.data(), text.size());
}

void ListenerProcess::read_stream(int fd, bool is_stdout)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::lock_guard lock(m_mutex);
            Json parsed = is_stdout && line.starts_with("{") ? Json::parse(line, nullptr, false) : Json();
            if (parsed.is_object())
                m_lines.push_back(std::move(parsed));
            else
                (is_stdout ? m_stdout : m_stderr) += line + "\n";
            m_changed.notify_all();
        }
    }
    ::close(fd);
}

std::optional<Json> ListenerProcess::wait_for(const std::function<bool(const Json&)>& match,
                                              std::chrono::milliseconds timeout, std::size_t from)
{
    std::unique_lock lock(m_mutex);
    std::size_t checked = from;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; checked < m_lines.size(); ++checked) {
            if (match(m_lines[checked]))
                return m_lines[checked];
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && checked == m_lines.size())
            return std::nullopt;
    }
}

std::optional<Json> ListenerProcess::wait_for_event(const std::string& name, std::chrono::milliseconds timeout,
                                                    std::size_t from)
{
    return wait_for([&](const Json& line) { return line.value("event", "") == name; }, timeout, from);
}

bool ListenerProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout, bool on_stderr)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        return (on_stderr ? m_stderr : m_stdout).find(text) != std::string::npos;
    });
}

std::vector<Json> ListenerProcess::lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string ListenerProcess::stdout_text()
{
    std::lock_guard lock(m_mutex);
    return m_stdout;
}

std::string ListenerProcess::stderr_text()
{
    std::lock_guard lock(m_mutex);
    return m_stderr;
}

} // namespace shortcuts_test
