#include "support/child_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/test_env.h"

extern char** environ;

namespace test_env {

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

bool is_zombie(pid_t pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto state_at = stat.rfind(')');
    return state_at != std::string::npos && stat.compare(state_at, 3, ") Z") == 0;
}

// In the forked child: its descriptors 0, 1 (and 2) and 3, then the program.
// Only async-signal-safe calls until exec. With `parent`, the child dies
// with that process.
[[noreturn]] void exec_child(const std::string& program, std::vector<char*>& argv, std::vector<char*>& envp,
                             std::array<int, 3> descriptors, pid_t parent)
{
    if (parent > 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    }
    ::dup2(descriptors[0], STDIN_FILENO);
    ::dup2(descriptors[1], STDOUT_FILENO);
    ::dup2(descriptors[1], STDERR_FILENO);
    if (descriptors[2] == 3)
        ::fcntl(3, F_SETFD, 0);
    else if (descriptors[2] >= 0)
        ::dup2(descriptors[2], 3);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

} // namespace

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> out;
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; in >> child;)
        out.push_back(child);
    return out;
}

bool alive(pid_t pid)
{
    if (::waitpid(pid, nullptr, WNOHANG) == pid)
        return false;
    return ::kill(pid, 0) == 0 && !is_zombie(pid);
}

void end_foreign(pid_t pid)
{
    if (pid <= 0 || !alive(pid))
        return;
    ::kill(pid, SIGTERM);
    if (!poll_until(3s, [&] { return !alive(pid); }))
        ::kill(pid, SIGKILL);
}

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<std::string> end_leftover_processes()
{
    std::vector<std::string> ended;
    std::error_code error;
    for (fs::directory_iterator task("/proc/self/task", error), end; !error && task != end; task.increment(error)) {
        std::istringstream in(read_text(task->path() / "children"));
        for (pid_t pid; in >> pid;) {
            // An adopted orphan that has already ended only waits to be reaped.
            if (is_zombie(pid)) {
                ::waitpid(pid, nullptr, 0);
                continue;
            }
            std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            ::kill(pid, SIGTERM);
            if (!poll_until(3s, [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 20ms)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            ended.push_back(std::to_string(pid) + " " + name);
        }
    }
    // Orphans that ended by themselves after they were adopted.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return ended;
}

std::vector<std::string> environment_with(const EnvChanges& changes)
{
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        if (!changes.contains(text.substr(0, text.find('='))))
            out.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            out.push_back(name + "=" + *value);
    return out;
}

Child::Child(const std::vector<std::string>& argv, const Options& options)
{
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(options.env);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(env);
    // Looked up along the PATH the child will have.
    std::string program = argv.at(0);
    if (program.find('/') == std::string::npos) {
        if (auto found = platform::find_program(program))
            program = found->string();
    }

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (options.pipe_input && ::pipe2(input, O_CLOEXEC) != 0)
        return;
    if (options.pipe_output && ::pipe2(output, O_CLOEXEC) != 0)
        return;
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out_fd = -1;
    if (options.output_file)
        out_fd = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    else if (!options.pipe_output)
        out_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        int out = options.pipe_output ? output[1] : out_fd;
        exec_child(program, arg_pointers, env_pointers, {options.pipe_input ? input[0] : null_in, out, options.descriptor_3},
                   options.end_with_parent ? parent : -1);
    }
    if (null_in >= 0)
        ::close(null_in);
    if (out_fd >= 0)
        ::close(out_fd);
    if (options.pipe_input) {
        ::close(input[0]);
        m_input = input[1];
    }
    if (options.pipe_output) {
        ::close(output[1]);
        m_output = output[0];
    }
    if (pid < 0) {
        release();
        return;
    }
    m_pid = pid;
}

Child::~Child()
{
    stop();
    release();
}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_input(std::exchange(other.m_input, -1))
    , m_output(std::exchange(other.m_output, -1))
    , m_status(std::exchange(other.m_status, std::nullopt))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        stop();
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_input = std::exchange(other.m_input, -1);
        m_output = std::exchange(other.m_output, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

void Child::release()
{
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
    m_input = m_output = -1;
}

bool Child::running()
{
    if (m_pid <= 0 || m_status)
        return false;
    int raw = 0;
    pid_t got = ::waitpid(m_pid, &raw, WNOHANG);
    if (got == m_pid) {
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    return got == 0;
}

bool Child::write_input(const std::string& data)
{
    std::size_t done = 0;
    while (m_input >= 0 && done < data.size()) {
        ssize_t wrote = ::write(m_input, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return done == data.size();
}

void Child::close_input()
{
    if (m_input >= 0)
        ::close(m_input);
    m_input = -1;
}

bool Child::wait_exit(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return true;
    return poll_until(timeout, [&] { return !running(); }, 20ms);
}

void Child::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0 || !running())
        return;
    ::kill(m_pid, SIGTERM);
    if (!wait_exit(grace))
        kill_now();
}

void Child::kill_now()
{
    if (m_pid <= 0 || !running())
        return;
    ::kill(m_pid, SIGKILL);
    int raw = 0;
    if (::waitpid(m_pid, &raw, 0) == m_pid)
        m_status = 128 + SIGKILL;
}

std::string ToolResult::describe() const
{
    if (!ran)
        return "could not be started: " + err;
    return "exit " + std::to_string(exit_code) + (out.empty() ? "" : "; stdout: " + out)
        + (err.empty() ? "" : "; stderr: " + err);
}

ToolResult run_tool(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::seconds timeout)
{
    std::vector<std::string> args {"--kill-after=5", std::to_string(timeout.count())};
    platform::ProcessOptions options;
    bool removes = false;
    for (const auto& [name, value] : env) {
        if (value)
            options.extra_env.emplace_back(name, *value);
        else
            removes = true;
    }
    if (removes) {
        args.push_back("env");
        for (const auto& [name, value] : env)
            if (!value)
                args.insert(args.end(), {"-u", name});
    }
    args.insert(args.end(), argv.begin(), argv.end());
    ToolResult result;
    auto ran = platform::run_process("timeout", args, options);
    if (!ran) {
        result.err = ran.error();
        return result;
    }
    result.ran = true;
    result.exit_code = ran->success() ? 0 : (ran->exit_code >= 0 ? ran->exit_code : 128 + ran->signal);
    result.out = ran->stdout_data;
    result.err = ran->stderr_data;
    return result;
}

} // namespace test_env
