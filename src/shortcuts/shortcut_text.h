#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shortcuts/shortcut_config.h"

namespace shortcuts {

// A key name as the front end may send it; nothing for a name it does not know.
std::optional<Code> key_to_code(std::string_view name);

// Turns the text form ("⌃+Space", "Command+Shift+K", ...) into a shortcut,
// printing how each part was read. A part that names no key (an empty one
// too) and a text with modifiers only are errors that say so.
std::expected<ShortcutConfig, std::string> parse_shortcut_text(std::string_view text);

// The display text of a stored shortcut, e.g. "⌘+⇧+A".
std::string shortcut_display_text(const ShortcutConfig& config);

// The system shortcuts that may not become the recorder shortcut.
std::span<const ShortcutConfig> reserved_shortcuts();
bool is_reserved(const ShortcutConfig& config);

} // namespace shortcuts
