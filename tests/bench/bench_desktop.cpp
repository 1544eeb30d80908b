#include "bench/bench_desktop.h"

#include "bench/figures.h"

namespace bench {

BenchDesktop::BenchDesktop(const test_env::TempEnvironment& env)
{
    // The app asks a login shell for its PATH: a plain shell answers.
    env.add_program("login-shell", "# called as: login-shell -ilc SCRIPT\nexec /bin/sh -c \"$2\"");
    e2e::adopt_orphans();
    m_display = std::make_unique<e2e::VirtualDisplay>(test_env::DisplayOptions{.log_file = env.root() / "xvfb.log"});
    if (!m_display->ready())
        fail("Xvfb: " + m_display->failure());
    m_bus = std::make_unique<e2e::SessionBus>(env.root(), e2e::EnvChanges{{"DISPLAY", m_display->name()}});
    if (!m_bus->ready())
        fail("session bus: " + m_bus->failure());
    m_env = {{"DISPLAY", m_display->name()}, {"DBUS_SESSION_BUS_ADDRESS", m_bus->address()}};
    m_microphone = std::make_unique<e2e::VirtualMicrophone>(env.home());
    if (!m_microphone->ready())
        fail("PulseAudio: " + m_microphone->failure());
    m_env.merge(m_microphone->client_env());
    m_env["SHELL"] = (env.bin() / "login-shell").string();
    m_env["XDG_RUNTIME_DIR"] = std::nullopt;
    m_env["WAYLAND_DISPLAY"] = std::nullopt;
    m_env["GDK_BACKEND"] = "x11";
    // Page loads are debug lines of the shell's own log domain.
    m_env["G_MESSAGES_DEBUG"] = "lirra";
    m_env["NO_AT_BRIDGE"] = "1";
    // The virtual display has no GPU buffers to share.
    m_env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
}

} // namespace bench
