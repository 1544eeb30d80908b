/*
 * Whole-file reads and atomic whole-file writes on raw descriptors, both retrying calls that a
 * signal interrupts.
 */
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace platform {

namespace {

std::filesystem::path temporary_sibling(const std::filesystem::path& target)
{
    // The process id plus a per-process counter keep names apart across processes and across
    // calls: target config.json in process 42 gives .config.json.tmp-42-0, then
    // .config.json.tmp-42-1.
    static std::atomic<unsigned> counter {0};
    std::string name = "." + target.filename().native() + ".tmp-" + std::to_string(getpid()) + "-"
        + std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write only drops what was written, and the loop sends the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view data)
{
    std::filesystem::path temporary = temporary_sibling(target);
    // O_EXCL fails rather than reuse a file that already has this name.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    if (!write_all(fd, data) || ::fsync(fd) != 0) {
        // errno is saved first because close and unlink may overwrite it.
        int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error));
    }
    // The fsync has already run, so the rename only exposes content that was flushed to disk.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error));
    }
    return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return std::unexpected(os_error_text(error));
        }
        // A read of zero bytes marks the end of the file.
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

} // namespace platform
