/*
 * Provides the windows the paste tests watch on a virtual display. KeyWatchWindow opens two
 * connections: it maps its window on the first and then hands that connection to a reader thread,
 * while destroy and unmap use the second. The reader records each key press and release together
 * with the symbol the server's keymap gives it at that moment. It also answers _NET_WM_PING
 * messages in turn with the key events queued before them. keys() waits for the stream to go quiet
 * before returning a copy, and FocusControl is a separate client that sets and reads the input
 * focus.
 */
#include "audio/paste_window.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>

namespace paste_test {

namespace {

using namespace std::chrono_literals;

// The symbol the key gives in the keymap as the server holds it now.
std::string symbol_name(Display* display, const XKeyEvent& event)
{
    // The keymap is fetched afresh for each event, so a key bound and unbound again during a paste
    // is named as it was bound when the event was read, not from a copy taken earlier.
    XkbDescPtr keyboard = XkbGetMap(display, XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd);
    if (keyboard == nullptr)
        return "?";
    KeySym keysym = NoSymbol;
    unsigned consumed = 0;
    // The event's state picks the group and shift level; the consumed modifiers are not used.
    XkbTranslateKeyCode(keyboard, static_cast<KeyCode>(event.keycode), event.state, &consumed, &keysym);
    XkbFreeKeyboard(keyboard, 0, True);
    const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
    return name != nullptr ? name : "NoSymbol";
}

} // namespace

std::vector<KeySeen> control_v()
{
    // KeySeen keeps X's own bit numbering: ControlMask is bit 2, value 4.
    static_assert(control_modifier == ControlMask);
    return {
        {true, "Control_L", 0}, {true, "v", ControlMask}, {false, "v", ControlMask}, {false, "Control_L", ControlMask}};
}

KeyWatchWindow::KeyWatchWindow(const std::string& display_name, std::optional<unsigned long> pid)
{
    m_display = XOpenDisplay(display_name.c_str());
    m_control = XOpenDisplay(display_name.c_str());
    // If either connection fails, m_window stays 0, so ready() is false and no thread is started;
    // the destructor closes whichever connection did open.
    if (m_display == nullptr || m_control == nullptr)
        return;
    Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
    if (pid) {
        long value = static_cast<long>(*pid);
        XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    }
    // It answers pings, as toolkits' windows do.
    Atom ping = XInternAtom(m_display, "_NET_WM_PING", False);
    XSetWMProtocols(m_display, window, &ping, 1);
    XSelectInput(m_display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(m_display, window);
    // Blocks until MapNotify, so the window is viewable before the test focuses it; any other
    // event read before that is dropped.
    for (XEvent event; XNextEvent(m_display, &event), event.type != MapNotify;) {
    }
    m_window = window;
    // Started only after all set-up on m_display, because from here on only the reader thread uses
    // that connection.
    m_reader = std::thread([this] { read_events(); });
}

KeyWatchWindow::~KeyWatchWindow()
{
    // The reader checks m_stop after each poll, which waits at most 20 ms, so the join returns
    // within about one poll.
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_display != nullptr)
        XCloseDisplay(m_display);
    if (m_control != nullptr)
        XCloseDisplay(m_control);
}

void KeyWatchWindow::read_events()
{
    while (!m_stop) {
        pollfd ready{ConnectionNumber(m_display), POLLIN, 0};
        // Wakes on input or after 20 ms, then drains everything Xlib has queued, including what
        // XPending itself reads from the socket.
        poll(&ready, 1, 20);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage) {
                answer_ping(event);
                continue;
            }
            if (event.type != KeyPress && event.type != KeyRelease)
                continue;
            KeySeen seen{event.type == KeyPress, symbol_name(m_display, event.xkey),
                         event.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)};
            std::lock_guard lock(m_mutex);
            m_keys.push_back(std::move(seen));
        }
    }
}

void KeyWatchWindow::answer_ping(XEvent& event)
{
    // Only a WM_PROTOCOLS message whose first datum is _NET_WM_PING is answered; other client
    // messages are ignored.
    if (event.xclient.message_type != XInternAtom(m_display, "WM_PROTOCOLS", False)
        || static_cast<Atom>(event.xclient.data.l[0]) != XInternAtom(m_display, "_NET_WM_PING", False))
        return;
    // The ping is readdressed to the root window and sent back there, which is the form a ping
    // reply takes.
    event.xclient.window = DefaultRootWindow(m_display);
    XSendEvent(m_display, event.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(m_display);
}

std::vector<KeySeen> KeyWatchWindow::keys()
{
    // Until no more come for a while.
    std::size_t count = 0;
    // Returns after 10 checks in a row, 30 ms apart, with no new event, so at least 300 ms of
    // quiet; each new event resets the count. With events at 0 and 60 ms, it returns about 360 ms
    // in.
    for (int quiet = 0; quiet < 10;) {
        std::this_thread::sleep_for(30ms);
        std::lock_guard lock(m_mutex);
        quiet = m_keys.size() == count ? quiet + 1 : 0;
        count = m_keys.size();
    }
    std::lock_guard lock(m_mutex);
    return m_keys;
}

void KeyWatchWindow::destroy()
{
    // Goes through m_control, so the reader thread's connection is never used from two threads.
    XDestroyWindow(m_control, m_window);
    XSync(m_control, False);
}

void KeyWatchWindow::unmap()
{
    XUnmapWindow(m_control, m_window);
    XSync(m_control, False);
}

FocusControl::FocusControl(const std::string& display_name) : m_display(XOpenDisplay(display_name.c_str())) {}

FocusControl::~FocusControl()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

void FocusControl::focus(WindowId window)
{
    // With RevertToNone, focus goes to None if this window disappears.
    XSetInputFocus(m_display, window, RevertToNone, CurrentTime);
    XSync(m_display, False);
}

WindowId FocusControl::focused()
{
    Window focus = 0;
    int revert_to = 0;
    // The result may be None (0) or PointerRoot rather than a real window.
    XGetInputFocus(m_display, &focus, &revert_to);
    return focus;
}

} // namespace paste_test
