#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Debug-level diagnostics (asset lookups, page loads, refused navigations).
// They go nowhere until the desktop shell installs its logger.
using DebugSink = std::function<void(std::string_view message)>;
void set_debug_sink(DebugSink sink);
void debug_log(std::string_view message);

} // namespace platform
