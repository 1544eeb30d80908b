#pragma once
// A display connection of our own, for the services that talk to the X
// server outside the window shell (clipboard, paste, key tap, permission
// check): its errors never end the process, and a server that goes away is
// noticed instead of ending it in Xlib's fatal I/O error.

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform::x11 {

class Connection {
public:
    // Opens $DISPLAY; nothing when it cannot be reached.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return m_display; }
    int fd() const { return ConnectionNumber(m_display); }
    bool lost() const { return m_lost; }
    // Gives the connection up (its server is gone): it is no longer written
    // to, not even to close it.
    void mark_lost() { m_lost = true; }

    // Waits up to `timeout_ms` (-1: for ever) until events are queued; false
    // on time-out or when the connection is gone.
    bool wait_for_events(int timeout_ms);

private:
    explicit Connection(Display* display);

    Display* m_display;
    std::atomic<bool> m_lost = false;
};

// Whether `display` is one of the connections opened through Connection.
bool is_own_connection(Display* display);

// Puts our I/O error handler in place (again, should a toolkit have set its
// own since): a broken connection of ours is given up, never the process
// ended for it. Connection::open does it itself.
void install_io_error_handler();

// Called, on the thread that noticed, when a display that is not one of ours
// (the toolkit's) breaks; when it returns, the handler that was in place
// before ours gets the display, which ends the process.
using ForeignDisplayLost = std::function<void(Display* display)>;
void on_foreign_display_lost(ForeignDisplayLost handler);

// True when the server has closed the connection on `fd`: reading Xlib's
// socket after that would end in its fatal I/O error.
bool peer_closed(int fd);

// "cannot open the X display \":N\"", with the name Xlib would use.
std::string cannot_open_display_text();

} // namespace platform::x11
