/*
 * Takes an exclusive flock without waiting, on a descriptor that the FileLock then owns. The lock
 * lasts until that descriptor is closed by the destructor or by a move assignment. A moved-from
 * object holds -1 and closes nothing.
 */
#include "platform/files/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "platform/utilities/os_error.h"

namespace platform {

std::expected<std::optional<FileLock>, std::string> FileLock::try_lock(const std::filesystem::path& file)
{
    // Close-on-exec: a program we start must not keep holding it after we end.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    // The descriptor is wrapped before locking so that it is closed on every failing return below.
    FileLock lock(fd);
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return std::optional<FileLock>(std::move(lock));
    // EWOULDBLOCK means another holder has the lock, which is an empty result and not an error.
    if (errno == EWOULDBLOCK)
        return std::optional<FileLock>();
    return std::unexpected(os_error_text(errno));
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

} // namespace platform
