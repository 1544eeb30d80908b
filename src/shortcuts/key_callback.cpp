/*
 * Turns key-down events from the event tap into shortcut actions: the macOS virtual key code is
 * looked up in a constant table, joined with the event's modifier flags into a Shortcut, and tried
 * against the active shortcut by three rules in turn. A match toggles the listener's recording,
 * Escape cancels or hides the recorder, and an event that was acted on is neutralised before it is
 * returned. The callback holds CURRENT_SHORTCUT while the toggle and Escape paths take
 * SHORTCUT_RECORDING and then APP_HANDLE, which keeps the cells' lock order. Both paths end by
 * having the taps refresh the keys they consume.
 */
#include "shortcuts/key_callback.h"

#include <array>

#include "platform/paste.h"
#include "platform/utilities/console.h"
#include "shortcuts/listener_cells.h"
#include "shortcuts/printed_forms.h"
#include "shortcuts/recording_cancel.h"

namespace shortcuts {

namespace {

using platform::EventFlags;
using platform::KeyEvent;
namespace flags = platform::event_flags;

// macOS virtual key codes 0x00 to 0xA9 and their keys; the codes of no entry
// (layout-specific keys, F18 to F20, the keypad's Clear row neighbours, ...)
// are not handled.
constexpr std::array<std::optional<Code>, virtual_key_limit> make_virtual_key_table()
{
    // Value-initialised, so every code without a set call stays nothing and is ignored.
    std::array<std::optional<Code>, virtual_key_limit> table{};
    // Several codes give the same Code (0x2F and 0x41 both Period, 0x24 and 0x4C both Enter), so a
    // shortcut on that key fires from either.
    auto set = [&](std::size_t key, Code code) { table[key] = code; };
    using C = Code;
    // clang-format off
    set(0x00, C::KeyA); set(0x01, C::KeyS); set(0x02, C::KeyD); set(0x03, C::KeyF);
    set(0x04, C::KeyH); set(0x05, C::KeyG); set(0x06, C::KeyZ); set(0x07, C::KeyX);
    set(0x08, C::KeyC); set(0x09, C::KeyV); set(0x0B, C::KeyB); set(0x0C, C::KeyQ);
    set(0x0D, C::KeyW); set(0x0E, C::KeyE); set(0x0F, C::KeyR);
    set(0x10, C::KeyY); set(0x11, C::KeyT); set(0x12, C::Digit1); set(0x13, C::Digit2);
    set(0x14, C::Digit3); set(0x15, C::Digit4); set(0x16, C::Digit6); set(0x17, C::Digit5);
    set(0x18, C::Equals); set(0x19, C::Digit9); set(0x1A, C::Digit7); set(0x1B, C::Minus);
    set(0x1C, C::Digit8); set(0x1D, C::Digit0); set(0x1E, C::RightBracket); set(0x1F, C::KeyO);
    set(0x20, C::KeyU); set(0x21, C::LeftBracket); set(0x22, C::KeyI); set(0x23, C::KeyP);
    set(0x24, C::Enter); set(0x25, C::KeyL); set(0x26, C::KeyJ); set(0x27, C::Quote);
    set(0x28, C::KeyK); set(0x29, C::Semicolon); set(0x2A, C::Backslash); set(0x2B, C::Comma);
    set(0x2C, C::Slash); set(0x2D, C::KeyN); set(0x2E, C::KeyM); set(0x2F, C::Period);
    set(0x30, C::Tab); set(0x31, C::Space); set(0x32, C::Backquote); set(0x33, C::Backspace);
    set(0x35, C::Escape); set(0x36, C::MetaRight); set(0x37, C::MetaLeft);
    set(0x38, C::ShiftLeft); set(0x39, C::CapsLock); set(0x3A, C::AltLeft); set(0x3B, C::ControlLeft);
    set(0x3C, C::ShiftRight); set(0x3D, C::AltRight); set(0x3E, C::ControlRight); set(0x3F, C::Fn);
    set(0x40, C::F17); set(0x41, C::Period); set(0x43, C::Asterisk); set(0x45, C::Plus);
    set(0x47, C::Clear);
    set(0x4B, C::Slash); set(0x4C, C::Enter); set(0x4E, C::Minus);
    set(0x51, C::Equals); set(0x52, C::Digit0); set(0x53, C::Digit1); set(0x54, C::Digit2);
    set(0x55, C::Digit3); set(0x56, C::Digit4); set(0x57, C::Digit5);
    set(0x58, C::Digit6); set(0x59, C::Digit7); set(0x5B, C::Digit8); set(0x5C, C::Digit9);
    set(0x60, C::F5); set(0x61, C::F6); set(0x62, C::F7); set(0x63, C::F3);
    set(0x64, C::F8); set(0x65, C::F9); set(0x67, C::F11);
    set(0x69, C::F13); set(0x6A, C::F16); set(0x6B, C::F14); set(0x6D, C::F10); set(0x6F, C::F12);
    set(0x71, C::F15); set(0x72, C::Insert); set(0x73, C::Home); set(0x74, C::PageUp);
    set(0x75, C::Delete); set(0x76, C::F4); set(0x77, C::End);
    set(0x78, C::F2); set(0x79, C::PageDown); set(0x7A, C::F1); set(0x7B, C::ArrowLeft);
    set(0x7C, C::ArrowRight); set(0x7D, C::ArrowDown); set(0x7E, C::ArrowUp);
    set(0xA0, C::MediaTrackNext); set(0xA1, C::MediaTrackPrevious); set(0xA2, C::MediaPlayPause);
    set(0xA5, C::AudioVolumeDown); set(0xA7, C::AudioVolumeUp); set(0xA9, C::AudioVolumeMute);
    // clang-format on
    return table;
}

// Built at compile time; lookups neither allocate nor lock.
constexpr auto virtual_keys = make_virtual_key_table();

// The four flags whose presence makes a press carry Modifiers at all.
constexpr EventFlags modifier_flags = flags::shift | flags::control | flags::alternate | flags::command;

// A press or shortcut with no modifiers holds none of the bits.
bool holds(const std::optional<Modifiers>& modifiers, unsigned bit) { return modifiers && modifiers->has(bit); }

// The event goes on to the system with no key and no modifiers.
void neutralise(KeyEvent* event)
{
    // The event is still delivered, not dropped; with key code and flags at 0 it carries no key.
    event->set_flags(0);
    event->set_integer_field(platform::EventField::keyboard_keycode, 0);
}

} // namespace

// Starts or stops the shortcut's recording. False, with nothing done, when
// there is no application to tell.
bool toggle_shortcut_recording()
{
    // SHORTCUT_RECORDING before APP_HANDLE, as the cell order requires; both stay held through the
    // window calls and the emitted event.
    auto recording = SHORTCUT_RECORDING.lock();
    auto app = APP_HANDLE.lock();
    if (!*app || !(*app)->handle)
        return false;
    platform::AppHandle& handle = *(*app)->handle;
    if (*recording) {
        *recording = false;
        handle.emit_event("stop-recording");
    } else {
        *recording = true;
        // Before the recorder shows: the paste is for the window the user is in.
        platform::remember_paste_target();
        // The recorder may not exist; whether showing it worked is not looked at.
        if (handle.window_exists("recorder"))
            (void)handle.show_window("recorder");
        handle.emit_event("start-recording");
    }
    // Escape is kept from the focused application only while it acts.
    platform::event_taps_refresh_consumed_keys();
    return true;
}

// Escape while the shortcut's recording runs: hides the recorder and
// cancels. Otherwise Escape still hides a recorder that is shown, so that
// the user can always get out of it, and cancels the dictation whose
// transcription it shows: its text is not pasted.
bool escape_shortcut_recording()
{
    // The flag is cleared whether or not Escape goes on to act.
    auto recording = SHORTCUT_RECORDING.lock();
    bool cancel = *recording;
    *recording = false;
    auto app = APP_HANDLE.lock();
    platform::AppHandle* handle = *app && (*app)->handle ? (*app)->handle.get() : nullptr;
    // Example: not recording and recorder hidden gives false, and the callback passes the Escape
    // press through unchanged.
    if (!cancel && !(handle && handle->window_visible("recorder")))
        return false;
    if (handle && handle->window_exists("recorder"))
        (void)handle->hide_window("recorder");
    // Without a handle nothing is cancelled, though the flag was already cleared above.
    if (handle && cancel)
        cancel_recording_on_escape((*app)->states);
    else if (handle)
        cancel_dictation_on_escape((*app)->states);
    // Once neither condition holds, Escape is no longer kept from other applications.
    platform::event_taps_refresh_consumed_keys();
    return true;
}

namespace {

// Only a toggle that happened neutralises; without an application the press passes on and the
// callback tries its next rule.
bool toggle(KeyEvent* event)
{
    if (!toggle_shortcut_recording())
        return false;
    neutralise(event);
    return true;
}

void on_escape(KeyEvent* event)
{
    if (escape_shortcut_recording())
        neutralise(event);
}

// Only Control is compared on both sides: an active Control+Shift+Space fires on Control+Space
// alone, and the reverse.
bool matches_control_space(const std::optional<Shortcut>& active, const Shortcut& pressed)
{
    return pressed.code == Code::Space && holds(pressed.modifiers, Modifiers::control) && active
           && active->code == Code::Space && holds(active->modifiers, Modifiers::control);
}

// Same key and Option held on both sides; every other modifier is ignored.
bool matches_option(const std::optional<Shortcut>& active, const Shortcut& pressed)
{
    return active && active->code == pressed.code && holds(active->modifiers, Modifiers::option)
           && holds(pressed.modifiers, Modifiers::option);
}

// No modifiers matches only no modifiers; otherwise all four bits must be equal.
bool matches_exactly(const std::optional<Shortcut>& active, const Shortcut& pressed)
{
    if (!active || active->code != pressed.code)
        return false;
    if (!active->modifiers)
        return !pressed.modifiers;
    return pressed.modifiers && *pressed.modifiers == *active->modifiers;
}

} // namespace

// The callback's three rules, in its order, so consumed_keys foresees which presses the callback
// acts on.
bool shortcut_fires(const std::optional<Shortcut>& active, const Shortcut& pressed)
{
    return matches_control_space(active, pressed) || matches_option(active, pressed)
           || matches_exactly(active, pressed);
}

std::optional<Code> code_for_virtual_key(std::uint16_t virtual_key)
{
    // Codes at or above 0xAA give nothing.
    if (virtual_key >= virtual_key_limit)
        return std::nullopt;
    return virtual_keys[virtual_key];
}

Shortcut pressed_combination(Code code, EventFlags event_flags)
{
    Shortcut pressed{std::nullopt, code};
    // Without one of the four modifier flags the press has no Modifiers at all; with one, the bits
    // are (flags >> 17) & 15, e.g. flags 0x60000 give 3.
    if ((event_flags & modifier_flags) != 0)
        pressed.modifiers = Modifiers{static_cast<unsigned>((event_flags >> modifier_flag_shift) & 15)};
    return pressed;
}

KeyEvent* callback(platform::EventType type, KeyEvent* event)
{
    // Key-up and every other event type, and a null event, pass through untouched.
    if (type != platform::event_type_key_down || event == nullptr)
        return event;
    // Only the low 16 bits of the key code field are used.
    auto virtual_key =
        static_cast<std::uint16_t>(event->integer_field(platform::EventField::keyboard_keycode) & 0xFFFF);
    auto code = code_for_virtual_key(virtual_key);
    if (!code)
        return event;
    Shortcut pressed = pressed_combination(*code, event->flags());

    // Held until the callback returns, so the shortcut cannot change under it.
    auto active = CURRENT_SHORTCUT.lock();
    // If a toggle finds no application, later rules still run, and each rule that matches tries
    // the toggle again.
    if (matches_control_space(*active, pressed) && toggle(event))
        return event;
    if (matches_option(*active, pressed)) {
        // Printed before the toggle, so the line appears even when nothing is toggled; **active is
        // reached only after matches_option has seen a shortcut.
        platform::print_line("ALT shortcut detected: key=" + printed(pressed.code) + ", expected=" + printed(**active)
                             + ", actual=" + printed(pressed));
        if (toggle(event))
            return event;
    }
    if (matches_exactly(*active, pressed) && toggle(event))
        return event;
    // Reached only when no rule toggled, so an active shortcut on Escape toggles instead of
    // cancelling.
    if (pressed.code == Code::Escape)
        on_escape(event);
    return event;
}

} // namespace shortcuts
