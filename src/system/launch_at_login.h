#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace system_integration {

using LaunchResult = std::expected<void, std::string>;
using ExecutablePath = std::expected<std::filesystem::path, std::string>;

// Applies the launch-at-login flag in either direction: removes our login
// items and launch agents, then, when enabling, writes the agent for the
// bundle that holds the running executable and loads it. The error is the
// text the callers show after their own prefix.
LaunchResult set_launch_login_macos(bool enable);

// The same, for a given executable path (or the error of looking it up), so
// that tests can place the executable inside a bundle of their own.
LaunchResult apply_launch_at_login(bool enable, const ExecutablePath& executable);

// The command: saves the flag in the settings first, then applies it; the
// flag stays saved when applying fails.
LaunchResult set_launch_on_login(bool enabled);

} // namespace system_integration
