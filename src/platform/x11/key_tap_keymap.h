#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/key_tap.h"

// How the X11 key tap turns X keys into macOS virtual key codes and modifier
// rows into CoreGraphics flags. Apart from the tap so that the tables can be
// checked without a display.
//
// A key is known by its place on the keyboard first (its XKB key name), as
// the pages capture a shortcut by the key's place: the key left of 5 is
// Digit4 on every layout, whatever it types. Only keys without a place of
// ours fall back to their symbols, and then only to symbols no layout moves.
namespace platform::x11::key_tap_keymap {

using KeySym = unsigned long;

// The virtual key code for the symbols of one X keycode, given in the order
// of the keyboard mapping (group 1 level 1, level 2, ...). Keypad keys are
// known by their keypad symbol at any level, so that keypad 1 is keypad 1
// with Num Lock on or off; other keys by their first symbol with a code.
std::optional<std::uint16_t> virtual_key_for_keysyms(std::span<const KeySym> keysyms);

bool is_keypad_keysym(KeySym keysym);

// The virtual key at an XKB key position ("AE04", "AC01", "SPCE", "KP1",
// ...): the key the US layout has there.
std::optional<std::uint16_t> virtual_key_for_key_name(std::string_view name);
bool is_keypad_key_name(std::string_view name);

// For a key that has no position of ours: its virtual key when its symbols
// are the same on every layout (function, navigation, media, keypad and
// modifier keys); nothing for keys that type characters.
std::optional<std::uint16_t> layout_independent_key_for_keysyms(std::span<const KeySym> keysyms);

// The flag a modifier key sets; 0 for a key that is no modifier the tap reports.
EventFlags modifier_flag_for_keysym(KeySym keysym);

} // namespace platform::x11::key_tap_keymap
