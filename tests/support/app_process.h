#pragma once
// The program under test as a child of its own, its standard output and
// error read line by line as they come, with the time each line was read.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/child_process.h"
#include "support/stream_reader.h"

namespace test_env {

// One line of the app's output and when the test read it.
struct OutputLine {
    Clock::time_point time;
    std::string text;
};

// The app, its standard output and error read line by line as they come.
class AppProcess {
public:
    AppProcess(const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& log_file);
    ~AppProcess();
    bool started() const { return m_child.started(); }
    pid_t pid() const { return m_child.pid(); }
    bool running() { return m_child.running(); }
    // Waits for the app to end by itself; its exit status.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout)
    {
        m_child.wait_exit(timeout);
        return m_child.exit_status();
    }

    std::vector<OutputLine> lines() const;
    std::string output() const;
    std::size_t line_count() const;
    // The first line from index `from` on that contains `text`: its index.
    std::optional<std::size_t> wait_for_line(const std::string& text, std::size_t from,
                                             std::chrono::milliseconds timeout) const;
    std::optional<std::size_t> find_line(const std::string& text, std::size_t from) const;
    OutputLine line(std::size_t index) const;
    // Ends the app (SIGTERM, then SIGKILL) and its output reader.
    void stop();

private:
    void add_line(const std::string& text);

    Child m_child;
    std::ofstream m_log;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<OutputLine> m_lines;
    std::optional<LineReader> m_reader;
};

} // namespace test_env
