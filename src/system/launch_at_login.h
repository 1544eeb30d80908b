#pragma once

#include "platform/launch_at_login.h"

namespace system_integration {

using LaunchResult = platform::LaunchResult;

// The command: saves the flag in the settings first, then applies it. A flag
// that cannot be saved is not applied: the error is the failed save's.
LaunchResult set_launch_on_login(bool enabled);

// Applies a saved flag, as the command and every start do. When that fails
// the saved flag is set to what is really set up, so the switch shows the
// truth after a restart; the error is returned all the same.
LaunchResult apply_launch_on_login_setting(bool enabled);

} // namespace system_integration
