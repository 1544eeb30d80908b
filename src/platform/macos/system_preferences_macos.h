#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::macos {

// The System Settings address for a privacy section ("accessibility",
// "appleevents", "microphone", matched exactly); the general security pane
// for any other text.
std::string_view system_preferences_address(std::string_view section);

// Opens the section's pane with `open`. Only a failure to start `open` is
// an error (the system's text); how it exits is not looked at.
std::expected<void, std::string> open_system_preferences_pane(std::string_view section);

} // namespace platform::macos
