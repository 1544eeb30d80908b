/*
 * Keeps passive root-window key grabs on an xcb connection of its own. connect finds the root of
 * the display's screen. hold compares the wanted set with the grabs held and those refused. It
 * sends the new grabs as checked requests, ungrabs the rest and collects each request's error only
 * after one flush. read_events drains the queue, and fd() lets a caller wait for it.
 */
#include "platform/x11/key_grabber.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/utilities/console.h"

namespace platform::x11 {

namespace {

// The error code that counts as a refusal; any other error leaves a grab neither held nor refused,
// so the next hold asks again.
constexpr std::uint8_t bad_access = 10;

void report_refused(const std::map<std::uint8_t, int>& refused_states)
{
    // One line per keycode, with how many of its modifier states were refused.
    for (auto [keycode, count] : refused_states) {
        platform::print_error_line("Key grab refused by the X server (another client holds it): keycode "
                                   + std::to_string(keycode) + ", " + std::to_string(count)
                                   + " modifier states; the focused application still receives that key");
    }
}

} // namespace

std::unique_ptr<KeyGrabber> KeyGrabber::connect()
{
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    // xcb_connect returns an errored connection rather than null, and that connection must still
    // be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen the display name chose; too few screens means there is no root to grab
    // on.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<KeyGrabber>(new KeyGrabber(connection, screens.data->root));
}

KeyGrabber::KeyGrabber(xcb_connection_t* connection, unsigned root) : m_connection(connection), m_root(root) {}

// Closing the connection ends its grabs.
KeyGrabber::~KeyGrabber() { xcb_disconnect(m_connection); }

int KeyGrabber::fd() const { return xcb_get_file_descriptor(m_connection); }

bool KeyGrabber::lost() const { return xcb_connection_has_error(m_connection) != 0; }

void KeyGrabber::hold(const std::set<KeyGrab>& wanted)
{
    if (lost())
        return;
    // A refusal is forgotten once its grab is no longer wanted, so wanting it again later asks
    // anew.
    std::erase_if(m_refused, [&](const KeyGrab& grab) { return !wanted.contains(grab); });

    // Cookies are kept so every grab is sent before any reply is awaited.
    std::vector<std::pair<KeyGrab, xcb_void_cookie_t>> asked;
    for (const KeyGrab& grab : wanted) {
        if (m_held.contains(grab) || m_refused.contains(grab))
            continue;
        asked.emplace_back(grab, xcb_grab_key_checked(m_connection, 0, m_root, grab.state, grab.keycode,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    for (const KeyGrab& grab : m_held) {
        if (!wanted.contains(grab))
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.state);
    }
    std::erase_if(m_held, [&](const KeyGrab& grab) { return !wanted.contains(grab); });
    xcb_flush(m_connection);

    std::map<std::uint8_t, int> refused_states;
    for (auto& [grab, cookie] : asked) {
        // Waits for each request's result in order; null means the grab took effect.
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        if (error == nullptr) {
            m_held.insert(grab);
            continue;
        }
        if (error->error_code == bad_access) {
            m_refused.insert(grab);
            ++refused_states[grab.keycode];
        }
        std::free(error);
    }
    report_refused(refused_states);
}

bool KeyGrabber::read_events()
{
    bool mapping_changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // Masks off the bit xcb sets on events another client sent, so a sent MappingNotify counts
        // too.
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY)
            mapping_changed = true;
        std::free(event);
    }
    return mapping_changed;
}

} // namespace platform::x11
