#pragma once

#include <vector>

#include "platform/key_tap.h"

namespace shortcuts {

// The key presses the callback acts on now, which the listener keeps from
// the focused application: every press of the active shortcut that starts
// or stops a recording, and Escape (with any modifiers) while the
// shortcut's recording runs or the recorder is shown. Takes the listener's
// cells in their order; call it with none of them held.
std::vector<platform::ConsumedKey> consumed_keys();

} // namespace shortcuts
