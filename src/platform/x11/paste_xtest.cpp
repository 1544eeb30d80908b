// The paste on an X display: Control+V made with the XTEST extension, which
// the server delivers like keys typed on the keyboard, to the window that
// has the keyboard focus. That must be the window the user was typing in
// when the recording started: the focus is checked, and given back to it
// where it has strayed to one of our windows or to none, just before the
// keys go out.

#include "platform/x11/paste_xtest.h"
#include "platform/x11/display_connection.h"
#include "platform/x11/paste_focus.h"
#include "platform/x11/paste_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace platform::x11 {

namespace {

using namespace std::chrono_literals;

// A user may still hold the shortcut's modifiers: they get this long to let
// go before the paste releases them itself.
constexpr auto modifier_release_wait = 300ms;
constexpr auto modifier_poll_interval = 10ms;

std::unexpected<std::string> failure(const std::string& reason)
{
    return std::unexpected("Failed to synthesise Control+V: " + reason);
}

// The keys bound to a modifier (Shift, Control, Alt, Super…); the lock
// keys do not change what Control+V means and are left alone.
std::vector<KeyCode> modifier_keys(Display* display)
{
    std::vector<KeyCode> keys;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr)
        return keys;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int slot = 0; slot < map->max_keypermod; ++slot)
            if (KeyCode key = map->modifiermap[modifier * map->max_keypermod + slot]; key != 0)
                keys.push_back(key);
    }
    XFreeModifiermap(map);
    // A key may serve two modifiers; it is released once.
    std::ranges::sort(keys);
    auto [end, last] = std::ranges::unique(keys);
    keys.erase(end, last);
    return keys;
}

std::vector<KeyCode> held_keys(Display* display, const std::vector<KeyCode>& candidates)
{
    std::array<char, 32> down{};
    XQueryKeymap(display, down.data());
    std::vector<KeyCode> held;
    for (KeyCode key : candidates)
        if ((down[key / 8] >> (key % 8)) & 1)
            held.push_back(key);
    return held;
}

void release_held_modifiers(Display* display)
{
    const std::vector<KeyCode> modifiers = modifier_keys(display);
    const auto deadline = std::chrono::steady_clock::now() + modifier_release_wait;
    std::vector<KeyCode> held = held_keys(display, modifiers);
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(modifier_poll_interval);
        held = held_keys(display, modifiers);
    }
    for (KeyCode key : held)
        XTestFakeKeyEvent(display, key, False, CurrentTime);
}

} // namespace

void remember_focused_window()
{
    auto connection = Connection::open();
    if (!connection) {
        store_paste_target(std::nullopt);
        return;
    }
    Focus now = current_focus(connection->display());
    store_paste_target(now.owner == FocusOwner::user_window ? std::optional(now.window) : std::nullopt);
}

PasteResult paste_with_xtest()
{
    const std::optional<FocusTarget> target = take_paste_target();
    auto connection = Connection::open();
    if (!connection)
        return failure(cannot_open_display_text());
    Display* display = connection->display();

    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return failure("the X display has no XTEST extension");
    // Before anything else: a modifier key held down would keep the server
    // from taking a new modifier map.
    release_held_modifiers(display);
    auto client = focus_for_paste(display, target);
    if (!client)
        return failure(client.error());
    auto keys = PasteKeys::take(display);
    if (!keys)
        return failure(keys.error());

    XTestFakeKeyEvent(display, (*keys)->control(), True, CurrentTime);
    XTestFakeKeyEvent(display, (*keys)->v(), True, CurrentTime);
    XTestFakeKeyEvent(display, (*keys)->v(), False, CurrentTime);
    XTestFakeKeyEvent(display, (*keys)->control(), False, CurrentTime);
    XSync(display, False);
    if ((*keys)->bound_any())
        wait_until_handled(display, *client);
    (*keys)->restore();
    if (connection->lost())
        return failure("the connection to the X display was lost");
    return {};
}

} // namespace platform::x11
