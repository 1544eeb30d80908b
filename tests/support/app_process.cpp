/*
 * Runs the app as a child with its output piped. A LineReader hands each line to add_line, which
 * writes it to the log file, appends it to a mutex-guarded list and wakes any waiters. Readers
 * copy from the list under the same mutex, and wait_for_line sleeps on the condition variable
 * until a matching line arrives or the deadline passes. stop ends the app first, then any helper
 * processes still left, then the reader.
 */
#include "support/app_process.h"

namespace test_env {

AppProcess::AppProcess(const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& log_file)
    : m_child(argv, {.env = env, .output_file = std::nullopt, .pipe_output = true}),
      m_log(log_file, std::ios::binary | std::ios::trunc)
{
    // A child that did not start gets no reader, and stop then returns at once.
    if (m_child.started())
        m_reader.emplace(m_child.take_output(), [this](const std::string& text, bool) { add_line(text); });
}

AppProcess::~AppProcess() { stop(); }

void AppProcess::add_line(const std::string& text)
{
    // The log is written outside the lock; add_line is private and called only from the reader's
    // callback.
    m_log << text << '\n' << std::flush;
    std::lock_guard lock(m_mutex);
    m_lines.push_back({Clock::now(), text});
    // Wakes every wait_for_line caller, and each one rescans from its own index.
    m_changed.notify_all();
}

std::vector<OutputLine> AppProcess::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string AppProcess::output() const
{
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const auto& line : m_lines)
        text += line.text + "\n";
    return text;
}

std::size_t AppProcess::line_count() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

OutputLine AppProcess::line(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return m_lines.at(index);
}

std::optional<std::size_t> AppProcess::find_line(const std::string& text, std::size_t from) const
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = from; i < m_lines.size(); ++i)
        if (m_lines[i].text.find(text) != std::string::npos)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> AppProcess::wait_for_line(const std::string& text, std::size_t from,
                                                     std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    // `next` keeps its place across wakes, so lines are never scanned twice. For example, from=3
    // with 5 lines checks 3 and 4, and after a wake it resumes at 5.
    for (std::size_t next = from;;) {
        for (; next < m_lines.size(); ++next)
            if (m_lines[next].text.find(text) != std::string::npos)
                return next;
        // On a timeout the list is scanned once more, for lines that arrived just before the
        // deadline.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; next < m_lines.size(); ++next)
                if (m_lines[next].text.find(text) != std::string::npos)
                    return next;
            return std::nullopt;
        }
    }
}

void AppProcess::stop()
{
    if (!m_child.started())
        return;
    // The web views' helper processes, which the app started: they end with
    // it, and are ended here by their ids when they do not.
    std::vector<pid_t> helpers;
    // Helper ids are gathered only while the app still runs, before it is stopped; if it has
    // already ended, no helpers are looked for.
    if (m_child.running())
        helpers = children_of(m_child.pid());
    m_child.stop();
    // Each helper gets up to 3s to exit on its own before end_foreign is called on it.
    for (pid_t helper : helpers)
        if (!poll_until(3s, [&] { return !alive(helper); }))
            end_foreign(helper);
    // The app's own helper processes (the web views') hold the pipe too:
    // once the app is gone, give them a moment, then stop reading.
    if (m_reader)
        m_reader->finish(3s);
}

} // namespace test_env
