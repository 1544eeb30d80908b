#pragma once

#include <memory>
#include <set>

#include "platform/x11/key_table.h"

struct xcb_connection_t;

namespace platform::x11 {

// Passive key grabs on the root window, held on a display connection of
// their own. The server then sends the grabbed key presses to that
// connection instead of the focused window; a RECORD context still sees them.
// Xcb rather than Xlib: a refused grab comes back as the request's own error,
// without Xlib's process-wide error handler (which the GTK shell owns).
class KeyGrabber {
public:
    // Nothing when the display cannot be reached.
    static std::unique_ptr<KeyGrabber> connect();
    ~KeyGrabber();
    KeyGrabber(const KeyGrabber&) = delete;
    KeyGrabber& operator=(const KeyGrabber&) = delete;

    int fd() const;
    bool lost() const;

    // Holds exactly `wanted`: new grabs first, then lets go of the others,
    // so that a key press never finds neither. A grab another client holds
    // is refused by the server: printed once, and not asked for again while
    // it stays wanted.
    void hold(const std::set<KeyGrab>& wanted);

    // Reads what the server sent (the grabbed presses themselves, which
    // nobody needs here); true when the keyboard mapping has changed.
    bool read_events();

private:
    KeyGrabber(xcb_connection_t* connection, unsigned root);

    xcb_connection_t* m_connection;
    unsigned m_root;
    std::set<KeyGrab> m_held;
    std::set<KeyGrab> m_refused;
};

} // namespace platform::x11
