#pragma once
// Where the synthesised paste goes on an X display: the window the user was
// typing in when the recording started. Our recorder never takes the
// keyboard focus, but a window manager (or any other client) may still put
// it there; the paste then gives it back before it sends its keys, and
// says so when it cannot.

#include <X11/Xlib.h>

#include <expected>
#include <optional>
#include <string>

namespace platform::x11 {

// A window that had the keyboard focus, and its client: the top-level
// window a window manager manages (the one with WM_STATE), or without a
// window manager the window's child of the root.
struct FocusTarget {
    Window focus = 0;
    Window client = 0;
    friend bool operator==(const FocusTarget&, const FocusTarget&) = default;
};

enum class FocusOwner {
    // No window, the root window, or a window of the window manager's own.
    nobody,
    // A window of this process (its _NET_WM_PID, on this machine).
    this_process,
    user_window,
};

struct Focus {
    FocusOwner owner = FocusOwner::nobody;
    FocusTarget window;
};

// Where the keyboard focus is now.
Focus current_focus(Display* display);

// The target remembered for the next paste, one for the process: stored
// when a recording starts, taken (and so forgotten) by the paste.
void store_paste_target(std::optional<FocusTarget> target);
std::optional<FocusTarget> take_paste_target();

// Makes sure the keyboard focus is in `target`, giving it back when it is
// in one of our windows or in none; without a target, that it is in another
// application's window. The client that has the focus; error: why the paste
// cannot reach its window.
std::expected<Window, std::string> focus_for_paste(Display* display, const std::optional<FocusTarget>& target);

// Waits until `client` has handled the events sent to it so far, which it
// shows by answering a _NET_WM_PING sent after them; a client that takes no
// pings gets a fixed time.
void wait_until_handled(Display* display, Window client);

} // namespace platform::x11
