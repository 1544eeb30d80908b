/*
 * Keeps one process-wide sink behind a mutex; messages are passed to it under that lock and are
 * dropped while none is set.
 */
#include "platform/utilities/debug_log.h"

#include <mutex>

namespace platform {

namespace {

std::mutex sink_mutex;
DebugSink current_sink;

} // namespace

void set_debug_sink(DebugSink sink)
{
    std::lock_guard lock(sink_mutex);
    current_sink = std::move(sink);
}

void debug_log(std::string_view message)
{
    std::lock_guard lock(sink_mutex);
    if (current_sink)
        current_sink(message);
}

} // namespace platform
