#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace shortcuts {

// The keys a shortcut can name. The order is part of the data: the display
// tables go by index (letters, then digits, then named keys).
// clang-format off
enum class Code : int {
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Space, Enter, Tab, Escape, ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17,
    Backspace, Delete, Home, End, PageUp, PageDown, CapsLock,
    AudioVolumeUp, AudioVolumeDown, AudioVolumeMute, MediaPlayPause, MediaTrackNext, MediaTrackPrevious,
    Equals, Minus, RightBracket, LeftBracket, Quote, Semicolon, Backslash, Comma, Period, Slash, Backquote,
    ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, MetaLeft, MetaRight,
    Fn, Clear, Insert, Asterisk, Plus,
};
// clang-format on

inline constexpr int code_count = 98;

constexpr int code_index(Code code) { return static_cast<int>(code); }

// The key's name as files store it, e.g. "KeyA".
std::string_view code_name(Code code);
// The key of an exact name (letter case counts).
std::optional<Code> code_from_name(std::string_view name);
// All names, in index order.
std::span<const std::string_view> code_names();

} // namespace shortcuts
