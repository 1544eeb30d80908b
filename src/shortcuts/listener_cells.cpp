#include "shortcuts/listener_cells.h"

#include "platform/key_tap.h"

namespace shortcuts {

constinit platform::Guarded<std::optional<ListenerApp>> APP_HANDLE;
constinit platform::Guarded<std::optional<Shortcut>> CURRENT_SHORTCUT;
constinit platform::Guarded<bool> SHORTCUT_RECORDING;

void store_listener_app(ListenerApp app) { *APP_HANDLE.lock() = std::move(app); }

void store_current_shortcut(const ShortcutConfig& config)
{
    *CURRENT_SHORTCUT.lock() = config.shortcut();
    // The running listeners let go of the old shortcut and grab the new one.
    platform::event_taps_refresh_consumed_keys();
}

} // namespace shortcuts
