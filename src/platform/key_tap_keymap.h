#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/key_tap.h"

// How the X11 key tap turns X key symbols into macOS virtual key codes and
// modifier rows into CoreGraphics flags. Apart from the tap so that the
// tables can be checked without a display.
namespace platform::key_tap_keymap {

using KeySym = unsigned long;

// The virtual key code for the symbols of one X keycode, given in the order
// of the keyboard mapping (group 1 level 1, level 2, ...). Keypad keys are
// known by their keypad symbol at any level, so that keypad 1 is keypad 1
// with Num Lock on or off; other keys by their first symbol with a code.
std::optional<std::uint16_t> virtual_key_for_keysyms(std::span<const KeySym> keysyms);

bool is_keypad_keysym(KeySym keysym);

// The flag a modifier key sets; 0 for a key that is no modifier the tap reports.
EventFlags modifier_flag_for_keysym(KeySym keysym);

} // namespace platform::key_tap_keymap
