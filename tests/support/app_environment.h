#pragma once
// The real app under a desktop of the test's own: the environment it is
// started with, and the desktop itself (virtual display, window manager
// where one is needed, private session bus, virtual microphone).

#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/desktop_driver.h"
#include "support/virtual_display.h"
#include "support/virtual_microphone.h"

namespace test_env {

// What differs between the runs of the app; everything else is the same
// for all (no Wayland, no XDG_RUNTIME_DIR, GTK on X11, no accessibility bus,
// the shell's debug lines).
struct AppEnvironmentOptions {
    // The display, or nothing to run without one.
    std::optional<std::string> display;
    // The session bus, or nothing where the app's runner starts one.
    std::optional<std::string> bus_address;
    // The microphone's client variables (PULSE_SERVER, ...).
    EnvChanges microphone{};
    // The login shell the app asks for its PATH at start.
    std::string shell;
    // Off: WebKit's DMA-BUF renderer is turned off, as a display without
    // GPU buffers needs; on: the app itself chooses.
    bool app_chooses_renderer = false;
    // GTK_THEME, or the desktop's default.
    std::optional<std::string> gtk_theme{};
};

EnvChanges app_environment(const AppEnvironmentOptions& options);

// A desktop of the test's own, started in order: display, window manager
// (where asked), session bus, microphone. Ended in the reverse order.
class TestDesktop {
public:
    struct Options {
        bool window_manager = true;
    };

    TestDesktop() = default;
    // Starts each part; failure() says which did not start.
    void start(const fs::path& work, const fs::path& home, Options options);
    const std::string& failure() const { return m_failure; }
    bool ready() const { return m_failure.empty() && m_driver.has_value(); }
    // Ends each part, the display last.
    void stop();

    VirtualDisplay& display() { return *m_display; }
    VirtualMicrophone& microphone() { return *m_microphone; }
    DesktopDriver& driver() { return *m_driver; }
    const std::string& bus_address() const { return m_bus->address(); }
    // The app's environment on this desktop.
    EnvChanges app_env(const std::string& shell, std::optional<std::string> gtk_theme = std::nullopt,
                       bool app_chooses_renderer = false) const;
    // What another window's program needs: the display and bus, GTK on X11.
    EnvChanges window_env() const;

private:
    std::optional<VirtualDisplay> m_display;
    std::optional<WindowManager> m_window_manager;
    std::optional<SessionBus> m_bus;
    std::optional<VirtualMicrophone> m_microphone;
    std::optional<DesktopDriver> m_driver;
    std::string m_failure;
};

} // namespace test_env
