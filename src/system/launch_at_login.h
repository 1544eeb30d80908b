#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace system_integration {

using LaunchResult = std::expected<void, std::string>;
using ExecutablePath = std::expected<std::filesystem::path, std::string>;

// Applies the launch-at-login flag in either direction with the build's
// mechanism (an XDG autostart entry on Linux, a launchd agent on macOS). The
// error is the text the callers show after their own prefix.
LaunchResult set_launch_at_login(bool enable);

// Whether the application is set up to start at login now.
bool launch_at_login_is_set_up();

// macOS: removes our login items and launch agents, then, when enabling,
// writes the agent for the bundle that holds the running executable and
// loads it.
LaunchResult set_launch_login_macos(bool enable);

// The same, for a given executable path (or the error of looking it up), so
// that tests can place the executable inside a bundle of their own.
LaunchResult apply_launch_at_login(bool enable, const ExecutablePath& executable);

// Linux: enabling writes the autostart entry that starts `executable`,
// disabling removes that one file.
LaunchResult set_launch_login_linux(bool enable, const ExecutablePath& executable);

// The command: saves the flag in the settings first, then applies it. A flag
// that cannot be saved is not applied: the error is the failed save's.
LaunchResult set_launch_on_login(bool enabled);

// Applies a saved flag, as the command and every start do. When that fails
// the saved flag is set to what is really set up, so the switch shows the
// truth after a restart; the error is returned all the same.
LaunchResult apply_launch_on_login_setting(bool enabled);

} // namespace system_integration
