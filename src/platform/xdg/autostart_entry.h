#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::xdg {

inline constexpr std::string_view autostart_file_name = "lirra.desktop";

// The XDG autostart folder: autostart in the config home; nothing without one.
std::optional<std::filesystem::path> autostart_dir();

// One argument of an Exec line as the Desktop Entry rules want it: a
// percent sign doubled, and quoted (with ", `, $ and \ escaped) when it holds
// a reserved character.
std::string desktop_exec_argument(std::string_view argument);

// The entry that starts `executable` at login: the group header, then Type,
// Name and Exec, one per line.
std::string autostart_entry_text(const std::filesystem::path& executable);

} // namespace platform::xdg
