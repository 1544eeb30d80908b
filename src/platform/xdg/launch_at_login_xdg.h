#pragma once

#include "platform/files/executable_path.h"
#include "platform/launch_at_login.h"

namespace platform::xdg {

// Enabling writes the autostart entry that starts `executable`, disabling
// removes that one file.
LaunchResult set_autostart(bool enable, const ExecutablePath& executable);

// Whether our autostart entry is in the autostart folder.
bool autostart_is_set_up();

} // namespace platform::xdg
