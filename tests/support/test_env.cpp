/*
 * Sets up isolated test surroundings: TempEnvironment makes a fresh folder under TMPDIR, points
 * HOME, TMPDIR and PATH into it and restores the saved variables when destroyed; fake programs put
 * in its bin log each call to a folder that calls() reads back. CapturedOutput sends a standard
 * descriptor into a temporary file until finish, and HostClient numbers commands to the test host
 * and waits for the answer carrying the same id.
 */
#include "support/test_env.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_env {

namespace {

// Every variable the constructor overwrites or unsets, saved with its earlier value or absence and
// restored by the destructor.
const char* const saved_variables[] = {"HOME",           "TMPDIR",        "PATH", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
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
    // An empty TMPDIR falls back to /tmp too; mkdtemp replaces the six X's in place, which is why
    // pattern must be a mutable string.
    std::string pattern = (fs::path(base.empty() ? "/tmp" : base) / "lirra-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    fs::create_directories(home());
    fs::create_directories(tmp());
    fs::create_directories(bin());
    // Values are saved before any is changed; bin then goes first in PATH so added programs shadow
    // real ones of the same name.
    for (const char* name : saved_variables)
        m_saved_env.emplace_back(name, get_env(name));
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("TMPDIR", tmp().c_str(), 1);
    ::setenv("PATH", (bin().string() + ":" + get_env("PATH").value_or("/usr/bin:/bin")).c_str(), 1);
    // Unset so that no XDG folder points outside the temporary HOME.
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
    // Owner rights are added back on the root in case a test took them away, so it can still be
    // emptied; errors are ignored.
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_root, ignored);
}

ScopedVariable::ScopedVariable(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)), m_saved(get_env(m_name.c_str()))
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
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                              | fs::perms::others_exec);
}

void TempEnvironment::add_logging_program(const std::string& name, int exit_code, const std::string& stdout_text) const
{
    fs::path calls_dir = m_root / (name + ".calls");
    fs::path stdout_file = m_root / (name + ".stdout");
    write_text(stdout_file, stdout_text);
    // Each call claims the next free six-digit folder with mkdir, which fails when it exists, so
    // concurrent calls get distinct numbers; argv is stored NUL-terminated and stdin copied in
    // full before the canned output is printed.
    std::string body = "dir=" + shell_quote(calls_dir.string())
                       + "\n"
                         "mkdir -p \"$dir\"\n"
                         "n=$(ls \"$dir\" | wc -l)\n"
                         "while ! mkdir \"$dir/$(printf %06d \"$n\")\" 2>/dev/null; do n=$((n + 1)); done\n"
                         "call=\"$dir/$(printf %06d \"$n\")\"\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$call/argv\"\n"
                         "cat > \"$call/stdin\"\n"
                         "cat "
                       + shell_quote(stdout_file.string())
                       + "\n"
                         "exit "
                       + std::to_string(exit_code);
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
    // Zero-padded names sort in call order, e.g. 000009 before 000010.
    std::sort(entries.begin(), entries.end());
    for (const auto& call : entries) {
        std::string raw = read_text(call / "argv");
        Json argv = Json::array();
        std::size_t start = 0;
        // Every argument ends with a NUL, so splitting at each one recovers them, empty arguments
        // included.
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
    // E.g. "a-b c" becomes "a_b_c"; the lambda takes unsigned char so bytes above 127 reach
    // isalnum as valid values.
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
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

CapturedOutput::CapturedOutput(Stream stream) : m_fd(stream == Stream::Stdout ? STDOUT_FILENO : STDERR_FILENO)
{
    // Flushing both C and C++ streams first keeps text buffered earlier out of the capture file.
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
    // Only the first call restores the descriptor and reads the file; later calls and the
    // destructor return that same text.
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

namespace {

std::vector<std::string> host_command(std::vector<std::string> launcher, const std::vector<std::string>& extra_args)
{
    launcher.push_back(LIRRA_TEST_HOST);
    launcher.insert(launcher.end(), extra_args.begin(), extra_args.end());
    return launcher;
}

} // namespace

// Launcher words come before the host path and extra arguments after it; the host gets 10 s to end
// once its input closes.
HostClient::HostClient(const TempEnvironment&, std::vector<std::string> extra_args, std::vector<std::string> launcher)
    : m_host(host_command(std::move(launcher), extra_args), {}, 10s)
{
}

int HostClient::send_command(const std::string& cmd, const Json& args)
{
    int id;
    {
        std::lock_guard lock(m_mutex);
        // Ids are taken under the lock so commands sent from several threads get distinct ids.
        id = m_next_id++;
    }
    send_line({{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
}

Json HostClient::wait_answer(int id, std::chrono::milliseconds timeout)
{
    // Only a line with this id and an ok or err key counts as the answer; a line with no id reads
    // as -1 and never matches.
    auto answer = wait_for(
        [id](const Json& line) { return line.value("id", -1) == id && (line.contains("ok") || line.contains("err")); },
        timeout);
    if (!answer) {
        // A missing answer adds a non-fatal test failure with the child's diagnostics and returns
        // null JSON, so the test goes on.
        ADD_FAILURE() << "no answer to command " << id << "\nstdout:\n"
                      << stdout_text() << "\nstderr:\n"
                      << stderr_text();
        return Json();
    }
    return *answer;
}

Json HostClient::call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout)
{
    return wait_answer(send_command(cmd, args), timeout);
}

} // namespace test_env
