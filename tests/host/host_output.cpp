/*
 * Writes protocol lines to standard output one at a time under a shared mutex, each with its line
 * end and flushed at once. It also cuts quoted input to its first 200 bytes, made valid UTF-8,
 * with an ellipsis added.
 */
#include "host_output.h"

#include <cstdio>
#include <mutex>

#include "platform/utilities/text.h"

namespace host {

namespace {

constexpr std::size_t quoted_limit = 200;

} // namespace

void write_text_line(std::string text)
{
    static std::mutex mutex;
    text += '\n';
    // The line end is added before locking, so the lock covers only the write and the flush.
    // Concurrent callers therefore never interleave their bytes within a line.
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void write_line(const platform::Json& line)
{
    write_text_line(line.dump(-1, ' ', false, platform::Json::error_handler_t::replace));
}

std::string quoted_part(std::string_view text)
{
    if (text.size() <= quoted_limit)
        return platform::utf8_lossy(text);
    return platform::utf8_lossy(text.substr(0, quoted_limit)) + "…";
}

} // namespace host
