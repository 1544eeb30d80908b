// The macOS implementation of each facility that has more than one backend
// in the build. cmake/Platform.cmake builds this file on macOS.

#include "platform/launch_at_login.h"
#include "platform/paste.h"
#include "platform/privacy_settings.h"
#include "platform/system_output.h"

#include "platform/macos/launch_at_login_macos.h"
#include "platform/macos/paste_applescript.h"
#include "platform/macos/system_output_osascript.h"
#include "platform/macos/system_preferences_macos.h"

namespace platform {

// The recorder never becomes the frontmost application: the paste goes to
// the one the user is in.
void remember_paste_target() {}

PasteResult paste_into_focused_app() { return macos::paste_text_with_applescript(); }

SystemOutputPtr default_system_output() { return macos::osascript_system_output(); }

LaunchResult set_launch_at_login(bool enable)
{
    return macos::apply_launch_at_login(enable, current_executable_path());
}

bool launch_at_login_is_set_up() { return macos::launch_agent_is_installed(); }

std::expected<void, std::string> open_privacy_settings(std::string_view section)
{
    return macos::open_system_preferences_pane(section);
}

} // namespace platform
