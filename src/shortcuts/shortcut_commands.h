#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "shortcuts/shortcut_config.h"

namespace shortcuts {

inline constexpr std::string_view reserved_shortcut_error =
    "This shortcut is reserved by the system and cannot be used. Please choose a different combination of keys.";

// The stored shortcut as display text, e.g. "⌃+Space".
std::string get_recorder_shortcut(ShortcutManager& manager);

// Makes the shortcut given as text the recorder shortcut: in shortcut.json,
// then for the commands and the key listener, and emits "shortcut-changed".
// Refuses a text that names no key or an unknown one, the reserved
// shortcuts and a shortcut that cannot be saved; each leaves all as it was.
std::expected<void, std::string> set_recorder_shortcut(std::string_view shortcut, const platform::AppHandlePtr& app,
                                                       ShortcutManager& manager);

} // namespace shortcuts
