#pragma once

#include <expected>
#include <string>

namespace system_integration {

// The command: opens the system's settings for a privacy section with this
// system's mechanism (see platform/privacy_settings.h). The error is
// "Failed to open system preferences: " + the reason.
std::expected<void, std::string> open_system_preferences(const std::string& section);

} // namespace system_integration
