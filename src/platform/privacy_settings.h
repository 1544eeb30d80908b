#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

// Opens the system's settings where the user grants a privacy permission
// ("accessibility", "appleevents", "microphone"; anything else opens the
// general pane), without waiting for its window: the System Settings pane on
// macOS, the desktop's settings panel on Linux (each build has its own, in
// src/platform/defaults/). The error is the reason, shown after the
// callers' own prefix.
std::expected<void, std::string> open_privacy_settings(std::string_view section);

} // namespace platform
