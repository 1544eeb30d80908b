/*
 * Runs a program with all three standard streams piped and collects what it prints: two readers
 * pass stdout and stderr text to add_line, which keeps each whole stdout line that is a JSON
 * object and appends all other text to per-stream buffers. m_mutex guards all three, and m_changed
 * is notified on every addition, so wait_for and wait_for_output block until a match appears or
 * time runs out. close_and_wait closes input, waits, kills if needed, then discards the readers
 * and records the exit status once.
 */
#include "support/json_lines_child.h"

#include <csignal>
#include <stdexcept>

namespace test_env {

JsonLinesChild::JsonLinesChild(const std::vector<std::string>& argv, const EnvChanges& env,
                               std::chrono::milliseconds stop_grace)
    : m_child(argv, {.env = env, .pipe_output = true, .pipe_error = true, .pipe_input = true}), m_stop_grace(stop_grace)
{
    // failure() already begins with the program name.
    if (!m_child.started())
        throw std::runtime_error("could not start " + m_child.failure());
    // A child that has gone must not end the test when it is written to.
    std::signal(SIGPIPE, SIG_IGN);
    // take_output hands the pipe to the reader, so the Child no longer closes it.
    m_stdout_reader.emplace(m_child.take_output(),
                            [this](const std::string& text, bool whole) { add_line(text, whole, true); });
    m_stderr_reader.emplace(m_child.take_error(),
                            [this](const std::string& text, bool whole) { add_line(text, whole, false); });
}

JsonLinesChild::~JsonLinesChild()
{
    if (!m_exit_status)
        close_and_wait(m_stop_grace);
}

void JsonLinesChild::add_line(const std::string& text, bool whole, bool is_stdout)
{
    // Parsing happens outside the lock. Stderr text, partial lines and stdout lines that are not
    // objects go to the text buffers; a partial text gets no newline added.
    Json parsed = is_stdout && whole ? Json::parse(text, nullptr, false) : Json();
    std::lock_guard lock(m_mutex);
    if (parsed.is_object())
        m_lines.push_back(std::move(parsed));
    else
        (is_stdout ? m_stdout : m_stderr) += whole ? text + "\n" : text;
    m_changed.notify_all();
}

void JsonLinesChild::send_raw(const std::string& text) { m_child.write_input(text + "\n"); }

// Starting at `from` lets a caller skip lines already seen; each wake-up checks only new lines.
// Nothing is returned once the deadline has passed with every line checked.
std::optional<JsonLinesChild::Json> JsonLinesChild::wait_for(const std::function<bool(const Json&)>& match,
                                                             std::chrono::milliseconds timeout, std::size_t from)
{
    std::unique_lock lock(m_mutex);
    std::size_t checked = from;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (; checked < m_lines.size(); ++checked)
            if (match(m_lines[checked]))
                return m_lines[checked];
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && checked == m_lines.size())
            return std::nullopt;
    }
}

bool JsonLinesChild::wait_for_output(const std::string& text, std::chrono::milliseconds timeout, Stream stream)
{
    std::unique_lock lock(m_mutex);
    // The whole accumulated text is searched, so a match split across reads is still found; any
    // value other than Stdout or Stderr searches both.
    return m_changed.wait_for(lock, timeout, [&] {
        return (stream != Stream::Stderr && m_stdout.find(text) != std::string::npos)
               || (stream != Stream::Stdout && m_stderr.find(text) != std::string::npos);
    });
}

std::vector<JsonLinesChild::Json> JsonLinesChild::protocol_lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string JsonLinesChild::stdout_text()
{
    std::lock_guard lock(m_mutex);
    return m_stdout;
}

std::string JsonLinesChild::stderr_text()
{
    std::lock_guard lock(m_mutex);
    return m_stderr;
}

// After SIGKILL, close_and_wait finds the child reaped and returns 137; an already-ended child
// just returns its recorded status.
int JsonLinesChild::kill_now()
{
    if (!m_exit_status)
        m_child.kill_now();
    return close_and_wait(m_stop_grace);
}

int JsonLinesChild::close_and_wait(std::chrono::milliseconds timeout)
{
    if (m_exit_status)
        return *m_exit_status;
    m_child.close_input();
    if (!m_child.wait_exit(timeout))
        m_child.kill_now();
    m_stdout_reader.reset();
    m_stderr_reader.reset();
    // -1 when the child was never reaped.
    m_exit_status = m_child.exit_status().value_or(-1);
    return *m_exit_status;
}

} // namespace test_env
