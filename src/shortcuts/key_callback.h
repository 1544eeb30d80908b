#pragma once

#include <cstdint>
#include <optional>

#include "platform/key_tap.h"
#include "shortcuts/shortcut_config.h"

namespace shortcuts {

// Virtual key codes from this limit on are never handled.
inline constexpr std::size_t virtual_key_limit = 0xAA;
// Event flags shifted right by this much give the modifier bits.
inline constexpr int modifier_flag_shift = 17;

// The key for a macOS virtual key code, or nothing for a code the listener
// does not handle.
std::optional<Code> code_for_virtual_key(std::uint16_t virtual_key);

// The combination held in a key event: modifiers only when Shift, Control,
// Option or Command is among the flags.
Shortcut pressed_combination(Code code, platform::EventFlags flags);

// Whether a press of `pressed` starts or stops the recording of the active
// shortcut (the Control+Space, Option and exact rules).
bool shortcut_fires(const std::optional<Shortcut>& active, const Shortcut& pressed);

// What the shortcut does, also for the ways in that are no key press (the
// command line's toggle): starts the recording (shows the recorder, emits
// "start-recording") or stops it (emits "stop-recording"). False, with
// nothing done, before the application is stored.
bool toggle_shortcut_recording();

// What Escape does: cancels the shortcut's recording and hides the
// recorder, or only hides a recorder that is shown. Whether it did either.
bool escape_shortcut_recording();

// The event-tap callback: toggles recording on the active shortcut and
// cancels on Escape; Escape also hides a recorder that is shown. Returns
// the event it was given; after it acted, its key code and flags are 0.
platform::KeyEvent* callback(platform::EventType type, platform::KeyEvent* event);

} // namespace shortcuts
