#pragma once

#include "platform/files/executable_path.h"
#include "platform/launch_at_login.h"

namespace platform::macos {

// Removes our login items and launch agents, then, when enabling, writes
// the agent that opens the bundle holding `executable` (or fails with the
// error of looking it up) and loads it. Tests place the executable inside a
// bundle of their own.
LaunchResult apply_launch_at_login(bool enable, const ExecutablePath& executable);

// Whether our launch agent's file is in the home folder's launch agents.
bool launch_agent_is_installed();

} // namespace platform::macos
