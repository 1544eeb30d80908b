#include "system/launch_at_login.h"

#include "config/config.h"

namespace system_integration {

LaunchResult apply_launch_on_login_setting(bool enabled)
{
    auto applied = platform::set_launch_at_login(enabled);
    if (!applied) {
        config::AppConfig settings = config::load_config();
        settings.system_settings.launch_on_login = platform::launch_at_login_is_set_up();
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
