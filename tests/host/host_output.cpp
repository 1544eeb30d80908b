#include "host_output.h"

#include <cstdio>
#include <mutex>

namespace host {

void write_line(const platform::Json& line)
{
    static std::mutex mutex;
    std::string text = line.dump(-1, ' ', false, platform::Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace host
