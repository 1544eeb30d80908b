#include "platform/x11/display_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>

namespace platform::x11 {

namespace {

// ---- Errors on our connections ------------------------------------------
//
// Xlib's default error handler ends the process, e.g. on a BadWindow when a
// requestor window is gone before its answer arrives. The handler is
// process-wide, so ours ignores the errors of our own connections and hands
// every other one to the handler that was there before.

std::mutex g_connections_mutex;
std::set<Display*> g_connections;
XErrorHandler g_previous_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error)
{
    if (is_own_connection(display))
        return 0;
    return g_previous_error_handler != nullptr ? g_previous_error_handler(display, error) : 0;
}

void install_error_handler()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previous_error_handler = XSetErrorHandler(on_x_error); });
}

// ---- A connection that breaks -------------------------------------------
//
// Xlib hands a broken connection to one process-wide I/O error handler
// first; its default (and the toolkit's) ends the process there and then,
// before the connection's own exit handler is ever asked. Ours returns for
// our connections, whose exit handler then gives them up, and hands any
// other display to the shell's handler or to the one there before.

std::mutex g_io_handler_mutex;
XIOErrorHandler g_previous_io_error_handler = nullptr;
ForeignDisplayLost g_foreign_display_lost;

int on_x_io_error(Display* display)
{
    if (is_own_connection(display))
        return 0;
    XIOErrorHandler previous;
    ForeignDisplayLost lost;
    {
        std::lock_guard lock(g_io_handler_mutex);
        previous = g_previous_io_error_handler;
        lost = g_foreign_display_lost;
    }
    if (lost)
        lost(display);
    return previous != nullptr ? previous(display) : 0;
}

// A lost connection is given up instead of letting Xlib end the process.
void on_connection_lost(Display*, void* lost_flag) { static_cast<std::atomic<bool>*>(lost_flag)->store(true); }

} // namespace

bool is_own_connection(Display* display)
{
    std::lock_guard lock(g_connections_mutex);
    return g_connections.contains(display);
}

void install_io_error_handler()
{
    std::lock_guard lock(g_io_handler_mutex);
    XIOErrorHandler previous = XSetIOErrorHandler(on_x_io_error);
    if (previous != on_x_io_error)
        g_previous_io_error_handler = previous;
}

void on_foreign_display_lost(ForeignDisplayLost handler)
{
    {
        std::lock_guard lock(g_io_handler_mutex);
        g_foreign_display_lost = std::move(handler);
    }
    install_io_error_handler();
}

std::unique_ptr<Connection> Connection::open()
{
    install_error_handler();
    install_io_error_handler();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : m_display(display)
{
    XSetIOErrorExitHandler(m_display, on_connection_lost, &m_lost);
    std::lock_guard lock(g_connections_mutex);
    g_connections.insert(m_display);
}

Connection::~Connection()
{
    {
        std::lock_guard lock(g_connections_mutex);
        g_connections.erase(m_display);
    }
    // A lost connection cannot be closed without writing to it; its
    // little memory is left behind.
    if (!m_lost)
        XCloseDisplay(m_display);
}

bool Connection::wait_for_events(int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (m_lost || peer_closed(fd())) {
            m_lost = true;
            return false;
        }
        // Flushes, and takes in what has arrived, also what Xlib's
        // transport already read off the socket during a round trip:
        // such events would never wake the poll below.
        if (XEventsQueued(m_display, QueuedAfterFlush) > 0)
            return !m_lost;
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait_ms = static_cast<int>(left.count());
        }
        pollfd ready{fd(), POLLIN, 0};
        if (poll(&ready, 1, wait_ms) < 0 && errno != EINTR)
            return false;
    }
}

bool peer_closed(int fd)
{
    char byte = 0;
    ssize_t received = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (received == 0)
        return true;
    return received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

std::string cannot_open_display_text()
{
    const char* name = XDisplayName(nullptr);
    return "cannot open the X display \"" + std::string(name != nullptr ? name : "") + "\"";
}

} // namespace platform::x11
