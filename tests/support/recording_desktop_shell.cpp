/*
 * Implements the display-less shell's calls that have a body: activation policies are logged even
 * when told to fail, the tray is kept only when its creation succeeds, and menu choices go to the
 * stored tray's handler.
 */
#include "support/recording_desktop_shell.h"

namespace platform {

RecordingDesktopShell::RecordingDesktopShell(std::shared_ptr<RecordingAppHandle> app,
                                             std::optional<std::filesystem::path> resource_dir)
    : m_app(std::move(app)), m_resource_dir(std::move(resource_dir))
{
    // A 2 × 2 opaque stand-in for the compiled-in application icon.
    m_icon.width = 2;
    m_icon.height = 2;
    // Four bytes per pixel, every one 0xff, so 16 bytes in all.
    m_icon.pixels.assign(2 * 2 * 4, 0xff);
}

ShellResult RecordingDesktopShell::set_activation_policy(ActivationPolicy policy)
{
    m_policies.push_back(policy);
    if (m_policy_error)
        return std::unexpected(*m_policy_error);
    return {};
}

ShellResult RecordingDesktopShell::create_tray_icon(TrayIcon tray)
{
    if (m_tray_error)
        return std::unexpected(*m_tray_error);
    m_tray = std::move(tray);
    return {};
}

void RecordingDesktopShell::choose_menu_item(std::string_view id)
{
    // Does nothing when no tray was created or it has no menu handler.
    if (m_tray && m_tray->on_menu_event)
        m_tray->on_menu_event(m_app, id);
}

} // namespace platform
