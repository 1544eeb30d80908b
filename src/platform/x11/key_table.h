#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "platform/key_tap.h"

// As Xlib declares it, without Xlib's macros.
typedef struct _XDisplay Display;

// What the X11 key tap knows of the keyboard: each X keycode's virtual key,
// and what the X modifier state bits stand for.
namespace platform::x11 {

inline constexpr int keycode_slots = 256;
inline constexpr int state_bits = 8; // Shift, Lock, Control, Mod1..Mod5

struct KeyTable {
    std::array<std::optional<std::uint16_t>, keycode_slots> virtual_keys{};
    std::array<bool, keycode_slots> keypad{};
    // The flag a modifier key stands for; 0 for other keys.
    std::array<EventFlags, keycode_slots> modifier_flag{};
    // The flag for each bit of an X modifier state; 0 for a bit that stands
    // for none (Num Lock, the third level, ...).
    std::array<EventFlags, state_bits> state_bit_flag{};
    // The bits that some key sets: only those can appear in a key press.
    unsigned state_bits_in_use = 0;
};

// Read from the server: keys by their XKB position, modifiers by what
// their keys are.
KeyTable read_key_table(Display* display);

// The flags an X modifier state stands for.
EventFlags flags_of_state(const KeyTable& keys, unsigned state);

// One passive grab: a keycode with one exact X modifier state.
struct KeyGrab {
    std::uint8_t keycode = 0;
    std::uint16_t state = 0;
    friend auto operator<=>(const KeyGrab&, const KeyGrab&) = default;
};

// The grabs that keep these key presses from the focused application: every
// keycode of each virtual key, with every modifier state that stands for
// exactly the key's modifiers, whatever Caps Lock, Num Lock and the other
// bits that count for nothing add to it.
std::set<KeyGrab> grabs_for(const KeyTable& keys, std::span<const ConsumedKey> consumed);

} // namespace platform::x11
