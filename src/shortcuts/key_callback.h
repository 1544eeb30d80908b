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

// The event-tap callback: toggles recording on the active shortcut and
// cancels on Escape; Escape also hides a recorder that is shown. Returns
// the event it was given; after it acted, its key code and flags are 0.
platform::KeyEvent* callback(platform::EventType type, platform::KeyEvent* event);

} // namespace shortcuts
