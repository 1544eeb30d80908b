/*
 * Maps each key Code to the name files store and back, through one table whose order follows the
 * enum, so a Code's integer value is its index into the names. The static_assert ties the table's
 * last entry and the enum's last value to code_count, so the two cannot drift apart at their end
 * unnoticed.
 */
#include "shortcuts/code.h"

#include <array>

namespace shortcuts {

namespace {

// clang-format off
constexpr std::array<std::string_view, code_count> names = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "Space", "Enter", "Tab", "Escape", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17",
    "Backspace", "Delete", "Home", "End", "PageUp", "PageDown", "CapsLock",
    "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute", "MediaPlayPause", "MediaTrackNext", "MediaTrackPrevious",
    "Equals", "Minus", "RightBracket", "LeftBracket", "Quote", "Semicolon", "Backslash", "Comma", "Period", "Slash",
    "Backquote",
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "MetaLeft", "MetaRight",
    "Fn", "Clear", "Insert", "Asterisk", "Plus",
};
// clang-format on

static_assert(names.back() == "Plus" && code_index(Code::Plus) == code_count - 1);

} // namespace

// Indexes the table by the enumerator's value; .at throws std::out_of_range for a value cast from
// outside 0 to code_count - 1 instead of reading past the table.
std::string_view code_name(Code code) { return names.at(static_cast<std::size_t>(code_index(code))); }

std::optional<Code> code_from_name(std::string_view name)
{
    // A linear scan over the 98 names; the index found is cast straight back to Code, which holds
    // only because the table follows the enum's order.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<Code>(i);
    }
    // Any name not matched exactly, including one differing only in letter case, gives nothing.
    return std::nullopt;
}

// The span views the static table, so it stays valid for the whole run.
std::span<const std::string_view> code_names() { return names; }

} // namespace shortcuts
