// The Linux desktop's implementation of each facility that has more than
// one backend in the build (the macOS ones that only run programs are built
// here too, for their tests). cmake/Platform.cmake builds this file on Linux.

#include "platform/launch_at_login.h"
#include "platform/paste.h"
#include "platform/privacy_settings.h"
#include "platform/system_output.h"

#include "platform/pulse/system_output_pulse.h"
#include "platform/x11/paste_xtest.h"
#include "platform/xdg/launch_at_login_xdg.h"
#include "platform/xdg/settings_panels.h"

namespace platform {

void remember_paste_target() { x11::remember_focused_window(); }

PasteResult paste_into_focused_app() { return x11::paste_with_xtest(); }

SystemOutputPtr default_system_output() { return pulse::pulse_system_output(); }

LaunchResult set_launch_at_login(bool enable) { return xdg::set_autostart(enable, current_executable_path()); }

bool launch_at_login_is_set_up() { return xdg::autostart_is_set_up(); }

std::expected<void, std::string> open_privacy_settings(std::string_view section)
{
    return xdg::open_settings_panel(section);
}

} // namespace platform
