#pragma once

#include <optional>

#include "platform/app_handle.h"
#include "platform/utilities/guarded.h"
#include "platform/utilities/state_registry.h"
#include "shortcuts/shortcut_config.h"

namespace shortcuts {

// What the key listener reaches the application through: the handle for
// windows and events, and the managed states for the recorder.
struct ListenerApp {
    platform::AppHandlePtr handle;
    // Lives as long as the process; nothing when no states are managed.
    platform::StateRegistry* states = nullptr;
};

// The key listener's process-wide cells. Where more than one is taken they
// are always taken in this order: CURRENT_SHORTCUT, SHORTCUT_RECORDING,
// APP_HANDLE.
extern platform::Guarded<std::optional<ListenerApp>> APP_HANDLE;
extern platform::Guarded<std::optional<Shortcut>> CURRENT_SHORTCUT;
// The listener's own recording flag; never synchronised with the recorder's.
extern platform::Guarded<bool> SHORTCUT_RECORDING;

void store_listener_app(ListenerApp app);
// Keeps the modifiers and the key; further keys play no part in listening.
// The running listeners then hold the new shortcut instead of the old.
void store_current_shortcut(const ShortcutConfig& config);

} // namespace shortcuts
