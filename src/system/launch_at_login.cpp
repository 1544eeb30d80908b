#include "system/launch_at_login.h"

#include <sys/stat.h>

#include "config/config.h"
#include "platform/files/executable_path.h"
#include "platform/files/folders.h"
#include "system/autostart_entry.h"
#include "system/launch_agent.h"

namespace system_integration {

namespace {

bool file_exists(const std::optional<std::filesystem::path>& path)
{
    struct stat info {};
    return path && ::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

LaunchResult set_launch_at_login(bool enable)
{
#ifdef __APPLE__
    return set_launch_login_macos(enable);
#else
    return set_launch_login_linux(enable, platform::current_executable_path());
#endif
}

bool launch_at_login_is_set_up()
{
#ifdef __APPLE__
    auto home = platform::home_dir();
    return home && file_exists(launch_agents_dir(*home) / launch_agent_file_name);
#else
    auto dir = autostart_dir();
    return dir && file_exists(*dir / autostart_file_name);
#endif
}

LaunchResult apply_launch_on_login_setting(bool enabled)
{
    auto applied = set_launch_at_login(enabled);
    if (!applied) {
        config::AppConfig settings = config::load_config();
        settings.system_settings.launch_on_login = launch_at_login_is_set_up();
        // Already printed; the failure to apply is what the caller reports.
        (void)config::save_config(settings);
    }
    return applied;
}

LaunchResult set_launch_on_login(bool enabled)
{
    config::AppConfig settings = config::load_config();
    settings.system_settings.launch_on_login = enabled;
    // Applied only once stored: the next start applies what the file holds.
    if (auto saved = config::save_config(settings); !saved)
        return std::unexpected("Failed to set launch on login: " + saved.error());

    if (auto applied = apply_launch_on_login_setting(enabled); !applied)
        return std::unexpected("Failed to set launch on login: " + applied.error());
    return {};
}

} // namespace system_integration
