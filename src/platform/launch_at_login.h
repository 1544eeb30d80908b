#pragma once

#include <expected>
#include <string>

namespace platform {

using LaunchResult = std::expected<void, std::string>;

// Sets the running application up to start at login, or undoes that, with
// this system's mechanism (an XDG autostart entry on Linux, a launchd agent
// on macOS; each build has its own, in src/platform/defaults/). The error is
// the text the callers show after their own prefix.
LaunchResult set_launch_at_login(bool enable);

// Whether the application is set up to start at login now.
bool launch_at_login_is_set_up();

} // namespace platform
