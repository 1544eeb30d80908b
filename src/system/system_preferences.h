#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace system_integration {

// The System Settings address for a privacy section ("accessibility",
// "appleevents", "microphone", matched exactly); the general security pane
// for any other text.
std::string_view system_preferences_address(std::string_view section);

// macOS: opens the section's pane with `open`. Only a failure to start
// `open` is an error; how it exits is not looked at.
std::expected<void, std::string> open_system_preferences_macos(const std::string& section);

// The command, with the build's mechanism: on Linux the desktop's settings
// panel for the section (see settings_panels.h).
std::expected<void, std::string> open_system_preferences(const std::string& section);

} // namespace system_integration
