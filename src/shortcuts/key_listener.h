#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "platform/app_handle.h"
#include "platform/key_tap.h"
#include "platform/utilities/state_registry.h"
#include "shortcuts/listener_cells.h"

namespace shortcuts {

inline constexpr platform::EventMask key_down_mask = platform::event_mask_bit(platform::event_type_key_down);
inline constexpr std::chrono::seconds permission_check_interval{5};

// Set-up at start: keeps the application and the stored shortcut for the
// listener, shows `main` and starts the permission watcher when the
// accessibility permission is missing, and starts a listener in any case.
// `states` must outlive the process's listeners. Always succeeds.
std::expected<void, std::string> setup_shortcuts(const platform::AppHandlePtr& app, platform::StateRegistry& states);

// Reloads the active shortcut from shortcut.json and starts a listener thread.
std::expected<void, std::string> setup_shortcuts_internal();

// Whether the process may listen to every key press; asks with the system's
// prompt when it may not.
bool check_accessibility_permissions();

// The permission watcher's body: checks every `interval` until the permission
// is there, then tells the pages and sets the listener up again.
void wait_for_accessibility_permission(ListenerApp app, std::chrono::milliseconds interval = permission_check_interval);

// A listener thread's body: creates the key tap (asked for at the HID
// level, then at the session level) and runs it.
void run_event_tap(platform::EventMask mask);

} // namespace shortcuts
