#pragma once
// Reading a child's pipes: waits bounded by a deadline, interrupted reads
// retried, and a reader thread that hands each line over as it comes.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace test_env {

enum class ReadState { Data, Nothing, End };
// Waits up to `wait` for data on `fd` and appends what there is to `into`:
// Data, Nothing (no data in time) or End (the other side closed, or an error).
ReadState read_some(int fd, std::string& into, std::chrono::milliseconds wait);

// Reads a descriptor line by line on a thread of its own until its end, and
// closes it.
class LineReader {
public:
    // `whole` is false for text after the last line end, read at the end.
    using OnLine = std::function<void(const std::string& text, bool whole)>;

    LineReader(int fd, OnLine on_line);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads on to the end, or for `grace` at the most (what the child started
    // may hold the pipe open after it), and waits for the thread.
    void finish(std::chrono::milliseconds grace = std::chrono::hours(24));

private:
    void run(int fd);

    OnLine m_on_line;
    std::atomic<std::chrono::steady_clock::rep> m_deadline;
    std::thread m_thread;
};

} // namespace test_env
