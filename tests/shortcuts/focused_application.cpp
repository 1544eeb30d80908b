/*
 * Drives a second X client for the shortcut tests. The constructor opens the display, maps a
 * window that selects key presses, waits until it is mapped and gives it the input focus, so keys
 * meant for the focused application land there. presses and wait_for_press sync with the server
 * and drain its queue into an ever-growing list of received presses. grab, grabbed_elsewhere and
 * their polling wrapper try XGrabKey on the root window and read the outcome through error_of,
 * which puts the process-wide handler note_error around the requests and leaves the code in
 * last_error_code. keycode_at finds a keycode by its XKB key name.
 */
#include "focused_application.h"

#include <cstring>
#include <thread>

// Last: Xlib's macros (None, Bool, Status, ...) would upset other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace shortcuts_test {

using namespace std::chrono_literals;

namespace {

// The error code of the last failed request on any connection of this
// process; Xlib has only the one handler for all of them.
int last_error_code = 0;

int note_error(Display*, XErrorEvent* error)
{
    // Returning lets Xlib carry on instead of ending the process; the code is kept for error_of to
    // read.
    last_error_code = error->error_code;
    return 0;
}

// Runs the requests of `body` and waits for their answers; the error code
// of the first that failed, 0 when none did.
template <class Body>
int error_of(Display* display, Body body)
{
    // This first sync lets errors from earlier requests arrive, under the handler already in
    // place, before the reset, so they are not counted against body.
    XSync(display, False);
    last_error_code = 0;
    auto previous = XSetErrorHandler(note_error);
    body();
    // Errors come back asynchronously. The second sync waits until every request of body has been
    // answered, so its errors reach note_error before the old handler returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    return last_error_code;
}

} // namespace

struct FocusedApplication::Connection {
    Display* display = nullptr;
};

FocusedApplication::FocusedApplication(const std::string& display) : m_connection(std::make_unique<Connection>())
{
    // On failure display stays null and m_window 0, so ready() is false and the destructor closes
    // nothing.
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return;
    m_connection->display = x;
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(x, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(x, window);
    XEvent event;
    // Input focus can only go to a viewable window, so the focus waits for MapNotify; other
    // structure events are skipped.
    do {
        XWindowEvent(x, window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
    XSync(x, False);
    // Set last, so ready() is true only for a window that is mapped and focused.
    m_window = window;
}

FocusedApplication::~FocusedApplication()
{
    if (m_connection->display != nullptr)
        XCloseDisplay(m_connection->display);
}

unsigned FocusedApplication::keycode_at(const std::string& key_name)
{
    Display* x = m_connection->display;
    // Asks for no map components; only the key names fetched next are used.
    XkbDescPtr xkb = XkbGetMap(x, 0, XkbUseCoreKbd);
    if (xkb == nullptr)
        return 0;
    unsigned found = 0;
    if (XkbGetNames(x, XkbKeyNamesMask, xkb) == Success) {
        // Stops at the first keycode whose name matches; 0 stays the answer when none does, since
        // X keycodes never start at 0.
        for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code && found == 0; ++keycode) {
            const char* name = xkb->names->keys[keycode].name;
            // A four-character XKB key name has no terminator, hence strnlen bounded by
            // XkbKeyNameLength.
            if (std::string(name, strnlen(name, XkbKeyNameLength)) == key_name)
                found = static_cast<unsigned>(keycode);
        }
    }
    // True frees the whole description, names included.
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

void FocusedApplication::read_events()
{
    Display* x = m_connection->display;
    // XPending does not block, so only events already queued are drained. Every event other than a
    // key press is dropped.
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == KeyPress)
            m_presses.push_back({event.xkey.keycode, event.xkey.state});
    }
}

std::vector<ReceivedKey> FocusedApplication::presses()
{
    // The round trip brings key events the server has already sent into the queue before it is
    // drained.
    XSync(m_connection->display, False);
    read_events();
    // Nothing is ever removed, so a press received earlier still counts for a later wait_for_press
    // on the same keycode.
    return m_presses;
}

bool FocusedApplication::wait_for_press(unsigned keycode, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The presses are checked before the deadline, so even a zero timeout sees presses already
    // received; after that it polls every 10 ms.
    for (;;) {
        for (const ReceivedKey& key : presses()) {
            if (key.keycode == keycode)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

bool FocusedApplication::grab(unsigned keycode, unsigned state)
{
    Display* x = m_connection->display;
    return error_of(x,
                    [&] {
                        // A grab on the root window with the same key and state as another
                        // client's grab is refused with BadAccess. The refusal arrives as an error
                        // event, not a return value, hence error_of.
                        XGrabKey(x, static_cast<int>(keycode), state, DefaultRootWindow(x), False, GrabModeAsync,
                                 GrabModeAsync);
                    })
           == 0;
}

bool FocusedApplication::grabbed_elsewhere(unsigned keycode, unsigned state)
{
    Display* x = m_connection->display;
    // A refusal means another client holds the key only when the error is BadAccess, which is
    // still in last_error_code from error_of; any other error answers false.
    if (!grab(keycode, state))
        return last_error_code == BadAccess;
    // The test grab succeeded, so it is released at once, and the sync makes sure the server has
    // the release before the next attempt.
    XUngrabKey(x, static_cast<int>(keycode), state, DefaultRootWindow(x));
    XSync(x, False);
    return false;
}

bool FocusedApplication::wait_until_grabbed_elsewhere(unsigned keycode, unsigned state, bool grabbed,
                                                      std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms until the answer equals grabbed, so the caller can wait for a grab to
    // appear or to go away; false on timeout.
    while (grabbed_elsewhere(keycode, state) != grabbed) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace shortcuts_test
