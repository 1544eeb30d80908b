#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xdg {

// A desktop's settings program and the arguments that open one of its panels.
struct SettingsPanel {
    std::string desktop; // as XDG_CURRENT_DESKTOP names it
    std::vector<std::string> argv;
};

// The known panels for a privacy section: the sound settings for
// "microphone", the keyboard settings for "accessibility" (where a Linux
// desktop lets the user check keys and shortcuts), the settings' main
// window for any other text. In order of preference.
std::vector<SettingsPanel> settings_panels_for(std::string_view section);

// The first panel whose program is on PATH, the current desktop's first
// (XDG_CURRENT_DESKTOP, a colon-separated list); nothing when none is
// installed.
std::optional<SettingsPanel> installed_settings_panel(std::string_view section);

// Starts the section's panel without waiting for its window to close. The
// error says that none is installed (and which were looked for), or why
// the one found could not be started.
std::expected<void, std::string> open_settings_panel(std::string_view section);

} // namespace platform::xdg
