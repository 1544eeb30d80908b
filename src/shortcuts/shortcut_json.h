#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shortcuts/shortcut_config.h"

namespace shortcuts {

// Reads the text of shortcut.json: an object (or an array of the three values
// in member order) with "modifiers", "code" and "additional_codes". The error
// is the reader's description of the first fault.
std::expected<ShortcutConfig, std::string> parse_shortcut_config(std::string_view text);

// The text of shortcut.json: two-space layout, the three members in order.
std::expected<std::string, std::string> shortcut_config_to_json(const ShortcutConfig& config);

} // namespace shortcuts
