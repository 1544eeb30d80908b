#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop_shell.h"
#include "support/recording_app_handle.h"

namespace platform {

// A desktop shell without a display, for tests: it keeps the tray it was
// given and the activation policies asked for; tray creation can be made to fail.
class RecordingDesktopShell : public DesktopShell {
public:
    RecordingDesktopShell(std::shared_ptr<RecordingAppHandle> app, std::optional<std::filesystem::path> resource_dir);

    AppHandlePtr app_handle() override { return m_app; }
    std::optional<std::filesystem::path> resource_dir() override { return m_resource_dir; }
    ShellResult set_activation_policy(ActivationPolicy policy) override;
    const RgbaImage& default_window_icon() override { return m_icon; }
    ShellResult create_tray_icon(TrayIcon tray) override;
    bool tray_host_present() override { return m_tray_host; }

    // Test controls and observations.
    void fail_tray_creation(std::string error) { m_tray_error = std::move(error); }
    void fail_activation_policy(std::string error) { m_policy_error = std::move(error); }
    // A desktop without a tray host (there is one unless told).
    void remove_tray_host() { m_tray_host = false; }
    const std::optional<TrayIcon>& tray() const { return m_tray; }
    const std::vector<ActivationPolicy>& activation_policies() const { return m_policies; }
    // Chooses a tray-menu item as a click would.
    void choose_menu_item(std::string_view id);

private:
    std::shared_ptr<RecordingAppHandle> m_app;
    std::optional<std::filesystem::path> m_resource_dir;
    RgbaImage m_icon;
    std::optional<TrayIcon> m_tray;
    std::vector<ActivationPolicy> m_policies;
    std::optional<std::string> m_tray_error;
    std::optional<std::string> m_policy_error;
    bool m_tray_host = true;
};

} // namespace platform
