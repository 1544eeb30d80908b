#include "support/test_env.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace test_env {

namespace {

const char* const saved_variables[] = {"HOME", "TMPDIR", "PATH", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                       "XDG_CACHE_HOME", "XDG_STATE_HOME"};

std::optional<std::string> get_env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string shell_quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

TempEnvironment::TempEnvironment()
{
    std::string base = get_env("TMPDIR").value_or("/tmp");
    std::string pattern = (fs::path(base.empty() ? "/tmp" : base) / "lirra-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    fs::create_directories(home());
    fs::create_directories(tmp());
    fs::create_directories(bin());
    for (const char* name : saved_variables)
        m_saved_env.emplace_back(name, get_env(name));
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("TMPDIR", tmp().c_str(), 1);
    ::setenv("PATH", (bin().string() + ":" + get_env("PATH").value_or("/usr/bin:/bin")).c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(name);
}

TempEnvironment::~TempEnvironment()
{
    for (const auto& [name, value] : m_saved_env) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_root, ignored);
}

ScopedVariable::ScopedVariable(std::string name, std::optional<std::string> value)
    : m_name(std::move(name))
    , m_saved(get_env(m_name.c_str()))
{
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedVariable::~ScopedVariable()
{
    if (m_saved)
        ::setenv(m_name.c_str(), m_saved->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

void TempEnvironment::add_program(const std::string& name, const std::string& body) const
{
    fs::path file = bin() / name;
    write_text(file, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec);
}

void TempEnvironment::add_logging_program(const std::string& name, int exit_code, const std::string& stdout_text) const
{
    fs::path calls_dir = m_root / (name + ".calls");
    fs::path stdout_file = m_root / (name + ".stdout");
    write_text(stdout_file, stdout_text);
    std::string body = "dir=" + shell_quote(calls_dir.string()) + "\n"
        "mkdir -p \"$dir\"\n"
        "n=$(ls \"$dir\" | wc -l)\n"
        "while ! mkdir \"$dir/$(printf %06d \"$n\")\" 2>/dev/null; do n=$((n + 1)); done\n"
        "call=\"$dir/$(printf %06d \"$n\")\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$call/argv\"\n"
        "cat > \"$call/stdin\"\n"
        "cat " + shell_quote(stdout_file.string()) + "\n"
        "exit " + std::to_string(exit_code);
    add_program(name, body);
}

std::vector<Json> TempEnvironment::calls(const std::string& name) const
{
    std::vector<Json> result;
    fs::path calls_dir = m_root / (name + ".calls");
    if (!fs::exists(calls_dir))
        return result;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(calls_dir))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const auto& call : entries) {
        std::string raw = read_text(call / "argv");
        Json argv = Json::array();
        std::size_t start = 0;
        for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
            argv.push_back(raw.substr(start, end - start));
        std::string input = fs::exists(call / "stdin") ? read_text(call / "stdin") : "";
        result.push_back({{"argv", argv}, {"stdin", input}});
    }
    return result;
}

std::string case_name(std::string_view text)
{
    if (text.empty())
        return "Empty";
    std::string name(text);
    std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

CapturedOutput::CapturedOutput(Stream stream)
    : m_fd(stream == Stream::Stdout ? STDOUT_FILENO : STDERR_FILENO)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::cout.flush();
    std::cerr.flush();
    char pattern[] = "/tmp/lirra-capture-XXXXXX";
    int file = ::mkstemp(pattern);
    m_file = pattern;
    m_saved = ::dup(m_fd);
    ::dup2(file, m_fd);
    ::close(file);
}

CapturedOutput::~CapturedOutput() { finish(); }

std::string CapturedOutput::finish()
{
    if (!m_text) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::cout.flush();
        std::cerr.flush();
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_text = read_text(m_file);
        std::error_code ignored;
        fs::remove(m_file, ignored);
    }
    return *m_text;
}

HostClient::HostClient(const TempEnvironment&, std::vector<std::string> extra_args, std::vector<std::string> launcher)
{
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> args = std::move(launcher);
    args.push_back(LIRRA_TEST_HOST);
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    int error = ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0)
        throw std::runtime_error("could not start the test host");
    m_stdin = in[1];
    m_stdout_reader = std::thread([this, fd = out[0]] { read_stream(fd, true); });
    m_stderr_reader = std::thread([this, fd = err[0]] { read_stream(fd, false); });
}

HostClient::~HostClient()
{
    if (!m_exit_status)
        close_and_wait(10s);
}

void HostClient::read_stream(int fd, bool is_stdout)
{
    std::string pending;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::lock_guard lock(m_mutex);
            Json parsed = is_stdout ? Json::parse(line, nullptr, false) : Json();
            if (is_stdout && parsed.is_object())
                m_lines.push_back(std::move(parsed));
            else
                (is_stdout ? m_stdout : m_stderr) += line + "\n";
            m_changed.notify_all();
        }
    }
    std::lock_guard lock(m_mutex);
    (is_stdout ? m_stdout : m_stderr) += pending;
    ::close(fd);
    m_changed.notify_all();
}

void HostClient::send_raw(const std::string& text)
{
    std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(m_stdin, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void HostClient::send_line(const Json& line) { send_raw(line.dump()); }

int HostClient::send_command(const std::string& cmd, const Json& args)
{
    int id;
    {
        std::lock_guard lock(m_mutex);
        id = m_next_id++;
    }
    send_line({{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
}

Json HostClient::wait_answer(int id, std::chrono::milliseconds timeout)
{
    auto answer = wait_for(
        [id](const Json& line) { return line.value("id", -1) == id && (line.contains("ok") || line.contains("err")); },
        timeout);
    if (!answer) {
        ADD_FAILURE() << "no answer to command " << id << "\nstdout:\n" << stdout_text() << "\nstderr:\n" << stderr_text();
        return Json();
    }
    return *answer;
}

Json HostClient::call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout)
{
    return wait_answer(send_command(cmd, args), timeout);
}

std::optional<Json> HostClient::wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    std::size_t checked = 0;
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

bool HostClient::wait_for_output(const std::string& text, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        return m_stdout.find(text) != std::string::npos || m_stderr.find(text) != std::string::npos;
    });
}

std::vector<Json> HostClient::protocol_lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string HostClient::stdout_text()
{
    std::lock_guard lock(m_mutex);
    return m_stdout;
}

std::string HostClient::stderr_text()
{
    std::lock_guard lock(m_mutex);
    return m_stderr;
}

int HostClient::kill_now()
{
    if (!m_exit_status)
        ::kill(m_pid, SIGKILL);
    return close_and_wait();
}

int HostClient::close_and_wait(std::chrono::milliseconds timeout)
{
    if (m_exit_status)
        return *m_exit_status;
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (m_stdout_reader.joinable())
        m_stdout_reader.join();
    if (m_stderr_reader.joinable())
        m_stderr_reader.join();
    m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *m_exit_status;
}

} // namespace test_env
