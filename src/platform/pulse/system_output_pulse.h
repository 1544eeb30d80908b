#pragma once

#include "platform/system_output.h"

namespace platform::pulse {

// The sound server's default sink: its mute switch is read, set and put back.
// Not reaching the server at all is the error; a step that fails after that
// is said on standard error and makes the run a failed one.
SystemOutputPtr pulse_system_output();

} // namespace platform::pulse
