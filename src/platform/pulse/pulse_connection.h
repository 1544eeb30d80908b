#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

namespace platform::pulse {

// How long one step with the sound server (connecting, one query, a stream
// becoming ready) may take before it counts as failed.
inline constexpr std::chrono::milliseconds step_timeout{5000};

// One connection to the sound server with a main loop thread of its own.
// libpulse runs every callback on that thread with the loop's lock held;
// every other use of the context takes the lock through `Lock`.
class Connection {
public:
    // Connects to the server the environment names (PULSE_SERVER, the client
    // configuration, the user's runtime folder). No server is started here.
    // The error reads "cannot reach the sound server: " + the reason.
    static std::expected<std::unique_ptr<Connection>, std::string> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    class Lock {
    public:
        explicit Lock(const Connection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    pa_context* context() const { return m_context; }

    // With the lock held: sleeps until `done()` holds. Fails when the
    // connection breaks first or `step_timeout` passes.
    std::expected<void, std::string> wait_until(const std::function<bool()>& done) const;
    // With the lock held: waits for `operation` (which may be null when it
    // could not be started) to end; a stopped wait cancels it, so that its
    // callback never runs afterwards. The operation is released.
    std::expected<void, std::string> finish(pa_operation* operation, const std::function<bool()>& done) const;

    // Wakes `wait_until`; called by callbacks, on the loop's thread.
    void signal() const;
    // The server's text for the last error of the connection.
    std::string last_error() const;

private:
    Connection() = default;
    std::expected<void, std::string> connect();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace platform::pulse
