#pragma once
// The page the host's command lines come from, as the app's bridge sees a
// page: the main window's, answering on the host's standard output.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/page_bridge/page_bridge.h"

namespace host {

// Counts answers still owed, so that the host ends only after every
// asynchronous command has answered.
class PendingAnswers {
public:
    void add();
    void done();
    void wait_all();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Answers are written {"id":N,"ok":value} or {"id":N,"err":"text"}; other
// scripts for the page and window drags are window records of `main`.
class HostPage : public platform::PageView {
public:
    explicit HostPage(PendingAnswers& pending) : m_pending(pending) {}

    const std::string& window_label() const override { return m_label; }
    std::uint64_t view_id() const override { return 1; }
    void evaluate(std::string script) override;
    void start_dragging() override;
    void answer(std::string_view page, std::int64_t id, platform::AnswerKind kind,
                std::string_view json_value) override;

private:
    PendingAnswers& m_pending;
    std::string m_label = "main";
};

} // namespace host
