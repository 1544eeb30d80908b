#pragma once

#include <cstdint>
#include <optional>

#include "platform/key_tap.h"
#include "shortcuts/shortcut_config.h"

namespace shortcuts {

// The key for a macOS virtual key code, or nothing for a code the listener
// does not handle.
std::optional<Code> code_for_virtual_key(std::uint16_t virtual_key);

// The combination held in a key event: modifiers only when Shift, Control,
// Option or Command is among the flags.
Shortcut pressed_combination(Code code, platform::EventFlags flags);

// The event-tap callback: toggles recording on the active shortcut and
// cancels on Escape. Returns the event it was given; after a toggle or a
// cancel its key code and flags are 0.
platform::KeyEvent* callback(platform::EventTapProxy proxy, platform::EventType type, platform::KeyEvent* event,
                             void* user_info);

} // namespace shortcuts
