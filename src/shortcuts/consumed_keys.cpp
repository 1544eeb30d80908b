/*
 * Builds the list of key presses the listener keeps from the focused application by trying every
 * handled virtual key with each of the sixteen modifier sets against the same rule the callback
 * uses. The shared cells are read once, under their locks in the listener's order, and released
 * before the scan, so the scan works on a snapshot.
 */
#include "shortcuts/consumed_keys.h"

#include "shortcuts/key_callback.h"
#include "shortcuts/listener_cells.h"

namespace shortcuts {

namespace {

// Four modifier bits give 2^4 = 16 sets; set 0 is no modifier.
constexpr unsigned modifier_sets = 16; // every set of Shift, Control, Option, Command

} // namespace

std::vector<platform::ConsumedKey> consumed_keys()
{
    std::optional<Shortcut> active;
    bool toggles = false;
    bool escape_acts = false;
    {
        auto shortcut = CURRENT_SHORTCUT.lock();
        auto recording = SHORTCUT_RECORDING.lock();
        auto app = APP_HANDLE.lock();
        platform::AppHandle* handle = *app && (*app)->handle ? (*app)->handle.get() : nullptr;
        active = *shortcut;
        // Without an application a matching press toggles nothing.
        toggles = handle != nullptr;
        // The same two conditions under which escape_shortcut_recording acts.
        escape_acts = *recording || (handle != nullptr && handle->window_visible("recorder"));
    }

    std::vector<platform::ConsumedKey> keys;
    for (std::uint16_t virtual_key = 0; virtual_key < virtual_key_limit; ++virtual_key) {
        auto code = code_for_virtual_key(virtual_key);
        if (!code)
            continue;
        for (unsigned set = 0; set < modifier_sets; ++set) {
            // Example: set 5 becomes 5 << 17 in the flags, which pressed_combination shifts back
            // to the modifier bits 5.
            platform::EventFlags flags = platform::EventFlags{set} << modifier_flag_shift;
            bool acts = (toggles && shortcut_fires(active, pressed_combination(*code, flags)))
                        || (*code == Code::Escape && escape_acts);
            if (acts)
                keys.push_back({virtual_key, flags});
        }
    }
    return keys;
}

} // namespace shortcuts
