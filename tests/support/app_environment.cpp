/*
 * Builds the variables the app is launched with and brings up a private desktop for it.
 * TestDesktop::start fills its optional parts in dependency order, stops at the first part that is
 * not ready and keeps that part's failure text. app_env and window_env read the display name and
 * bus address, so they need a start that succeeded.
 */
#include "support/app_environment.h"

namespace test_env {

EnvChanges app_environment(const AppEnvironmentOptions& options)
{
    // Starts from the microphone's variables, so the settings below override any variable of the
    // same name.
    EnvChanges env = options.microphone;
    env["DISPLAY"] = options.display;
    env["DBUS_SESSION_BUS_ADDRESS"] = options.bus_address;
    // Removed, so the app sees neither a Wayland display nor a runtime directory from the runner's
    // own environment.
    env["WAYLAND_DISPLAY"] = std::nullopt;
    env["XDG_RUNTIME_DIR"] = std::nullopt;
    env["SHELL"] = options.shell;
    env["GDK_BACKEND"] = "x11";
    // Page loads are debug lines of the shell's own log domain.
    env["G_MESSAGES_DEBUG"] = "lirra";
    env["NO_AT_BRIDGE"] = "1";
    // "1" unless the app chooses its renderer; in that case the variable is removed rather than
    // inherited.
    env["WEBKIT_DISABLE_DMABUF_RENDERER"] =
        options.app_chooses_renderer ? std::nullopt : std::optional<std::string>("1");
    if (options.gtk_theme)
        env["GTK_THEME"] = *options.gtk_theme;
    return env;
}

void TestDesktop::start(const fs::path& work, const fs::path& home, Options options)
{
    m_display.emplace(DisplayOptions{.log_file = work / "xvfb.log"});
    if (!m_display->ready()) {
        m_failure = m_display->failure();
        return;
    }
    if (options.window_manager) {
        m_window_manager.emplace(EnvChanges{{"DISPLAY", m_display->name()}, {"HOME", home.string()}},
                                 work / "openbox.log");
        if (!m_window_manager->ready()) {
            m_failure = m_window_manager->failure();
            return;
        }
    }
    // The bus is given the display's name, so the display has to be up first.
    m_bus.emplace(work, EnvChanges{{"DISPLAY", m_display->name()}});
    if (!m_bus->ready()) {
        m_failure = m_bus->failure();
        return;
    }
    m_microphone.emplace(home);
    if (!m_microphone->ready()) {
        m_failure = m_microphone->failure();
        return;
    }
    // The driver is created only after every earlier part is ready, and ready() tests for the
    // driver.
    m_driver.emplace(m_display->name(), m_bus->address());
}

void TestDesktop::stop()
{
    // Reset in the reverse of start's order, with the display last, because the later parts were
    // started on it.
    m_driver.reset();
    m_microphone.reset();
    m_bus.reset();
    m_window_manager.reset();
    m_display.reset();
}

EnvChanges TestDesktop::app_env(const std::string& shell, std::optional<std::string> gtk_theme,
                                bool app_chooses_renderer) const
{
    return app_environment({.display = m_display->name(),
                            .bus_address = m_bus->address(),
                            .microphone = m_microphone->client_env(),
                            .shell = shell,
                            .app_chooses_renderer = app_chooses_renderer,
                            .gtk_theme = std::move(gtk_theme)});
}

EnvChanges TestDesktop::window_env() const
{
    return {{"DISPLAY", m_display->name()},
            {"DBUS_SESSION_BUS_ADDRESS", m_bus->address()},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"}};
}

} // namespace test_env
