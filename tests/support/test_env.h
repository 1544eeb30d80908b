#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_lines_child.h"

namespace test_env {

// Ordered, so that tests see members in the order the program wrote them.
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh temporary HOME, TMPDIR and a bin folder put first on PATH, for the
// life of the object; the environment and the folders are restored/removed
// afterwards. XDG_* variables are unset so every folder derives from HOME.
class TempEnvironment {
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    const fs::path& root() const { return m_root; }
    fs::path home() const { return m_root / "home"; }
    fs::path tmp() const { return m_root / "tmp"; }
    fs::path bin() const { return m_root / "bin"; }

    // An executable shell script `bin/<name>` with the given body (after "#!/bin/sh").
    void add_program(const std::string& name, const std::string& body) const;
    // A stand-in that appends one JSON line per call to `<root>/<name>.calls`:
    // {"argv":[...],"stdin":"..."}; then prints `stdout_text` and exits with `exit_code`.
    void add_logging_program(const std::string& name, int exit_code = 0, const std::string& stdout_text = "") const;
    // The calls logged by a logging stand-in, oldest first.
    std::vector<Json> calls(const std::string& name) const;

private:
    fs::path m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved_env;
};

// Sets (or, with nullopt, removes) one environment variable for its lifetime.
class ScopedVariable {
public:
    ScopedVariable(std::string name, std::optional<std::string> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// A test-case name made of `text`: letters and digits kept, anything else an
// underscore, "Empty" for no text; for parameterised cases that are their
// own input.
std::string case_name(std::string_view text);

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);

// Captures what is written to the process's stdout or stderr (file descriptor
// level) while it lives.
class CapturedOutput {
public:
    enum class Stream { Stdout, Stderr };
    explicit CapturedOutput(Stream stream);
    ~CapturedOutput();
    // Stops capturing (once) and returns everything written.
    std::string finish();

private:
    int m_fd;
    int m_saved = -1;
    fs::path m_file;
    std::optional<std::string> m_text;
};

// Runs lirra-test-host in the given environment and talks its JSON-lines
// protocol. Lines that are not JSON objects are the program's diagnostics.
class HostClient {
public:
    // `launcher`, when given, is a command that runs the host (its path and
    // `extra_args` follow it), e.g. to start it in a mount namespace.
    explicit HostClient(const TempEnvironment& env, std::vector<std::string> extra_args = {},
                        std::vector<std::string> launcher = {});

    // Sends {"id":N,"cmd":cmd,"args":args} and waits for the answer with that
    // id: {"id":N,"ok":value} or {"id":N,"err":"text"}. Fails the test (and
    // returns null) on time-out.
    Json call(const std::string& cmd, const Json& args = Json::object(), std::chrono::milliseconds timeout = 30s);
    // Sends without waiting; returns the id used.
    int send_command(const std::string& cmd, const Json& args = Json::object());
    void send_line(const Json& line) { m_host.send_line(line); }
    void send_raw(const std::string& text) { m_host.send_raw(text); }
    // Waits for the answer to an id sent earlier.
    Json wait_answer(int id, std::chrono::milliseconds timeout = 30s);
    // Waits until a protocol line satisfies `match`; returns it.
    std::optional<Json> wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout = 30s)
    {
        return m_host.wait_for(match, timeout);
    }
    // Waits until a diagnostic line (stdout or stderr) contains `text`.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = 30s)
    {
        return m_host.wait_for_output(text, timeout, JsonLinesChild::Stream::Either);
    }

    std::vector<Json> protocol_lines() { return m_host.protocol_lines(); }
    std::string stdout_text() { return m_host.stdout_text(); } // diagnostics on stdout
    std::string stderr_text() { return m_host.stderr_text(); }
    // Closes stdin and waits for the exit status (kills after `timeout`).
    int close_and_wait(std::chrono::milliseconds timeout = 30s) { return m_host.close_and_wait(timeout); }
    // SIGKILL, as a crash would end it; waits for it to be gone.
    int kill_now() { return m_host.kill_now(); }
    // The host's process id (the launcher's, which execs the host).
    int pid() const { return m_host.pid(); }

private:
    JsonLinesChild m_host;
    std::mutex m_mutex;
    int m_next_id = 1;
};

} // namespace test_env
