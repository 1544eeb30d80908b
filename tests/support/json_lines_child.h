#pragma once
// A child that talks JSON lines: lines sent on its standard input; on its
// standard output, JSON objects (its protocol) among plain lines (its
// diagnostics, as those on standard error), each read as it comes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/stream_reader.h"

namespace test_env {

class JsonLinesChild {
public:
    using Json = nlohmann::ordered_json;
    enum class Stream { Stdout, Stderr, Either };

    // Throws when the child cannot be started. `stop_grace`: how long the
    // child may take to end once its input is closed, before SIGKILL.
    JsonLinesChild(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::milliseconds stop_grace);
    ~JsonLinesChild();
    JsonLinesChild(const JsonLinesChild&) = delete;
    JsonLinesChild& operator=(const JsonLinesChild&) = delete;

    // Writes `text` and a line end.
    void send_raw(const std::string& text);
    void send_line(const Json& line) { send_raw(line.dump()); }
    // The first protocol line from index `from` on that satisfies `match`.
    std::optional<Json> wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout,
                                 std::size_t from = 0);
    // Waits until a diagnostic line on `stream` contains `text`.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout, Stream stream);

    std::vector<Json> protocol_lines();
    std::string stdout_text(); // diagnostics on stdout
    std::string stderr_text();
    // Closes stdin and waits for the exit status (kills after `timeout`).
    int close_and_wait(std::chrono::milliseconds timeout);
    // SIGKILL, as a crash would end it; waits for it to be gone.
    int kill_now();
    int pid() const { return m_child.pid(); }

private:
    void add_line(const std::string& text, bool whole, bool is_stdout);

    Child m_child;
    std::chrono::milliseconds m_stop_grace;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Json> m_lines;
    std::string m_stdout;
    std::string m_stderr;
    std::optional<LineReader> m_stdout_reader;
    std::optional<LineReader> m_stderr_reader;
    std::optional<int> m_exit_status;
};

} // namespace test_env
