// The paste on an X display: Control+V made with the XTEST extension, which
// the server delivers like keys typed on the keyboard, to the window that
// has the keyboard focus. Our recorder window never takes the focus, so that
// is the window the user was typing in.

#include "platform/paste.h"
#include "platform/x11/display_connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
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

// The key that types `keysym` without Shift in the layout in use now (the
// keyboard's current group), else one that types it in any layout.
std::optional<KeyCode> key_for(Display* display, KeySym keysym)
{
    int group = 0;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
        group = state.group;
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    for (int keycode = min_keycode; keycode <= max_keycode; ++keycode)
        if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), group, 0) == keysym)
            return static_cast<KeyCode>(keycode);
    if (KeyCode any = XKeysymToKeycode(display, keysym); any != 0)
        return any;
    return std::nullopt;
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

PasteResult paste_with_xtest()
{
    auto connection = Connection::open();
    if (!connection)
        return failure(cannot_open_display_text());
    Display* display = connection->display();

    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return failure("the X display has no XTEST extension");
    std::optional<KeyCode> control = key_for(display, XK_Control_L);
    if (!control)
        control = key_for(display, XK_Control_R);
    if (!control)
        return failure("no key of the keyboard is Control");
    std::optional<KeyCode> v = key_for(display, XK_v);
    if (!v)
        return failure("no key of the keyboard layout types \"v\"");

    release_held_modifiers(display);
    XTestFakeKeyEvent(display, *control, True, CurrentTime);
    XTestFakeKeyEvent(display, *v, True, CurrentTime);
    XTestFakeKeyEvent(display, *v, False, CurrentTime);
    XTestFakeKeyEvent(display, *control, False, CurrentTime);
    XSync(display, False);
    if (connection->lost())
        return failure("the connection to the X display was lost");
    return {};
}

} // namespace platform::x11
