/*
 * Finds the running executable by reading the kernel's /proc/self/exe link into a PATH_MAX buffer.
 */
#include "platform/files/executable_path.h"

#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>

#include "platform/utilities/os_error.h"

namespace platform {

std::expected<std::filesystem::path, std::string> current_executable_path()
{
    std::string buffer(PATH_MAX, '\0');
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
        return std::unexpected(os_error_text(errno));
    // readlink cuts a long target short without saying so, so a result that fills the whole buffer
    // may be cut and is refused.
    if (static_cast<std::size_t>(length) == buffer.size())
        return std::unexpected(os_error_text(ENAMETOOLONG));
    buffer.resize(static_cast<std::size_t>(length));
    return std::filesystem::path(buffer);
}

} // namespace platform
