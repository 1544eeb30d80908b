/*
 * Keeps a count of owed answers under a mutex and condition variable, and writes the page's eval,
 * drag and answer records as standard output lines. Each answer written calls done, so wait_all
 * returns once every add has been matched by an answer.
 */
#include "host_page.h"

#include "host_output.h"

namespace host {

void PendingAnswers::add()
{
    std::lock_guard lock(m_mutex);
    ++m_count;
}

void PendingAnswers::done()
{
    std::lock_guard lock(m_mutex);
    --m_count;
    m_changed.notify_all();
}

void PendingAnswers::wait_all()
{
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups and returns at once when nothing is owed.
    m_changed.wait(lock, [this] { return m_count == 0; });
}

void HostPage::evaluate(std::string script)
{
    write_line({{"window", m_label}, {"op", "eval"}, {"script", std::move(script)}});
}

void HostPage::start_dragging() { write_line({{"window", m_label}, {"op", "start_dragging"}}); }

// The answer's value is already compact JSON text, as the page receives it.
void HostPage::answer(std::string_view, std::int64_t id, platform::AnswerKind kind, std::string_view json_value)
{
    // Built as text so the value is spliced in verbatim rather than re-encoded; id 7, a result and
    // value [1] give {"id":7,"ok":[1]}.
    std::string line =
        "{\"id\":" + std::to_string(id) + (kind == platform::AnswerKind::result ? ",\"ok\":" : ",\"err\":");
    line.reserve(line.size() + json_value.size() + 1);
    line += json_value;
    line += '}';
    write_text_line(std::move(line));
    m_pending.done();
}

} // namespace host
