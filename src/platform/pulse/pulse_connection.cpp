/*
 * Owns a libpulse threaded main loop and context; open connects and waits until the context is
 * ready. Callbacks on the loop's thread call signal to wake a caller sleeping in wait_until. That
 * caller rechecks its condition, the context state and a deadline timer on each wake. finish ties
 * one operation to such a wait. Callers hold Lock around wait_until and finish, because
 * pa_threaded_mainloop_wait releases that lock while it sleeps and takes it back before returning.
 */
#include "platform/pulse/pulse_connection.h"

namespace platform::pulse {

namespace {

// Lives on wait_until's stack; the timer is freed before wait_until returns, so this pointer never
// outlives it.
struct Deadline {
    const Connection* connection = nullptr;
    bool passed = false;
};

void deadline_passed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data)
{
    auto* deadline = static_cast<Deadline*>(data);
    deadline->passed = true;
    deadline->connection->signal();
}

} // namespace

Connection::Lock::Lock(const Connection& connection) : m_loop(connection.m_loop) { pa_threaded_mainloop_lock(m_loop); }

Connection::Lock::~Lock() { pa_threaded_mainloop_unlock(m_loop); }

std::expected<std::unique_ptr<Connection>, std::string> Connection::open()
{
    // Built with new because the constructor is private; when connect fails, the destructor copes
    // with a null loop or context.
    std::unique_ptr<Connection> connection(new Connection);
    if (auto connected = connection->connect(); !connected)
        return std::unexpected("cannot reach the sound server: " + connected.error());
    return connection;
}

std::expected<void, std::string> Connection::connect()
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr)
        return std::unexpected(std::string("no main loop could be made"));
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "lirra");
    if (m_context == nullptr)
        return std::unexpected(std::string("no client context could be made"));
    // The state callback only wakes the waiter, which reads the new state itself.
    pa_context_set_state_callback(
        m_context, [](pa_context*, void* data) { static_cast<Connection*>(data)->signal(); }, this);
    // A server that is not running is not started for us: a desktop runs its
    // own, and a test must never reach or start the machine's.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(last_error());
    // The thread starts only after the connect request is issued, and the lock below is taken only
    // once it runs.
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return std::unexpected(std::string("the main loop thread could not be started"));
    Lock lock(*this);
    // Succeeds at READY; FAILED or TERMINATED leave the good states and end the wait with the
    // server's error.
    return wait_until([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
}

Connection::~Connection()
{
    if (m_context != nullptr) {
        {
            Lock lock(*this);
            // The callback is cleared before disconnecting, so the state change this causes cannot
            // signal an object being destroyed.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
        // Joins the loop's thread: no callback runs after this.
        pa_threaded_mainloop_stop(m_loop);
        // The context is released only after the loop thread has stopped, so no callback can still
        // use it.
        pa_context_unref(m_context);
    }
    if (m_loop != nullptr)
        pa_threaded_mainloop_free(m_loop);
}

std::expected<void, std::string> Connection::wait_until(const std::function<bool()>& done) const
{
    Deadline deadline{this};
    struct timeval when;
    // The deadline is now plus 5,000,000 µs for the 5000 ms step_timeout.
    pa_timeval_add(pa_gettimeofday(&when), std::chrono::microseconds(step_timeout).count());
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    pa_time_event* timer = api->time_new(api, &when, deadline_passed, &deadline);

    std::expected<void, std::string> result;
    // done() is tested before any sleep, so a condition that already holds returns at once; every
    // wake rechecks all three conditions, so spurious wakes do no harm.
    while (!done()) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
            result = std::unexpected(last_error());
            break;
        }
        if (deadline.passed) {
            // Whole seconds: 5000 / 1000 gives "5 s".
            result = std::unexpected("the sound server did not answer within "
                                     + std::to_string(step_timeout.count() / 1000) + " s");
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    api->time_free(timer);
    return result;
}

std::expected<void, std::string> Connection::finish(pa_operation* operation, const std::function<bool()>& done) const
{
    // A null operation was never started, so there is nothing to wait for, and the context's error
    // explains why.
    if (operation == nullptr)
        return std::unexpected(last_error());
    auto waited = wait_until(done);
    if (!waited)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return waited;
}

void Connection::signal() const { pa_threaded_mainloop_signal(m_loop, 0); }

// pa_strerror turns the context's last error number into text.
std::string Connection::last_error() const { return pa_strerror(pa_context_errno(m_context)); }

} // namespace platform::pulse
