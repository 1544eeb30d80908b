#include "audio/clipboard_display.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace clipboard_test {

namespace {

using namespace std::chrono_literals;

void end_process(int pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Xvfb writes its display number on this descriptor once it accepts clients.
std::optional<int> read_display_number(int fd)
{
    std::string answer;
    pollfd waiting{fd, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[32];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer.find('\n') == std::string::npos)
        return std::nullopt;
    return std::stoi(answer);
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& extra_args)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args{"Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-displayfd", "3"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int error = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (error != 0) {
        m_pid = -1;
        ::close(ready[0]);
        return;
    }
    m_number = read_display_number(ready[0]);
    ::close(ready[0]);
}

VirtualDisplay::~VirtualDisplay() { end_process(m_pid); }

void VirtualDisplay::kill_now()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string VirtualDisplay::name() const { return ":" + std::to_string(m_number.value_or(-1)); }

std::optional<std::string> read_clipboard(const std::string& display, const std::string& target)
{
    platform::ProcessOptions options;
    options.extra_env = {{"DISPLAY", display}};
    auto run = platform::run_process("timeout", {"5", "xclip", "-o", "-selection", "clipboard", "-t", target}, options);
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
    auto run = platform::run_process("sh", {"-c", "exec timeout 5 xclip -i -selection clipboard >/dev/null 2>&1"},
                                     options);
    return run && run->success();
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
{
    if (const char* saved = std::getenv(name))
        m_saved = saved;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_saved)
        ::setenv(m_name.c_str(), m_saved->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

} // namespace clipboard_test
