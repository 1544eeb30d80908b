/*
 * Implements bounded reads from a descriptor with poll and read, and a LineReader thread that
 * loops over them, splitting on newlines and handing each line to the callback. finish lowers the
 * shared atomic deadline, which the thread checks between waits of at most 100 ms, then joins; the
 * thread closes the descriptor when it stops.
 */
#include "support/stream_reader.h"

#include <cerrno>
#include <limits>
#include <poll.h>
#include <unistd.h>

namespace test_env {

using Clock = std::chrono::steady_clock;

ReadState read_some(int fd, std::string& into, std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{fd, POLLIN, 0};
        // The timeout is the time left, clamped at 0, so a passed deadline still checks once
        // without blocking.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ReadState::End;
        if (ready == 0)
            return ReadState::Nothing;
        char buffer[65536];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted or would-block read tries again within the time still left instead of
        // ending the stream.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return ReadState::End;
        into.append(buffer, static_cast<std::size_t>(got));
        return ReadState::Data;
    }
}

LineReader::LineReader(int fd, OnLine on_line)
    : m_on_line(std::move(on_line)), m_deadline(std::numeric_limits<Clock::rep>::max()),
      m_thread([this, fd] { run(fd); })
{
}

LineReader::~LineReader() { finish(); }

void LineReader::finish(std::chrono::milliseconds grace)
{
    // Capping grace at 24 hours keeps now + grace from overflowing the clock's count; taking the
    // min with the current deadline means a later call can only bring the end nearer.
    const auto until = Clock::now() + std::min<Clock::duration>(grace, std::chrono::hours(24));
    m_deadline = std::min(m_deadline.load(), until.time_since_epoch().count());
    if (m_thread.joinable())
        m_thread.join();
}

void LineReader::run(int fd)
{
    std::string pending;
    while (Clock::now().time_since_epoch().count() < m_deadline) {
        const ReadState state = read_some(fd, pending, std::chrono::milliseconds(100));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            m_on_line(pending.substr(0, end), true);
            pending.erase(0, end + 1);
        }
        if (state == ReadState::End)
            break;
    }
    if (!pending.empty())
        m_on_line(pending, false);
    ::close(fd);
}

} // namespace test_env
