/*
 * Picks the per-user temporary folder and makes private folders and files in it without following
 * symbolic links. private_temp_folder checks the /tmp fallback base and then the named sub-folder
 * through ensure_private_folder. That function compares an lstat of the path with an fstat of the
 * opened folder before it trusts owner and mode. create_private_file unlinks whatever is at the
 * path and creates the file exclusively.
 */
#include "platform/files/temp_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/private_files.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace platform {

namespace {

std::optional<std::filesystem::path> non_empty_env(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value);
}

// Without either variable the shared /tmp is all there is: a folder named
// after the user keeps users apart, and is checked like any of ours.
std::filesystem::path fallback_temp_dir() { return "/tmp/lirra-" + std::to_string(::geteuid()); }

std::string refused(const std::filesystem::path& path, std::string_view why)
{
    return "Refused the temporary folder " + path_to_text(path) + ": " + std::string(why);
}

// Closes the descriptor when it leaves scope, so each early return in ensure_private_folder
// releases it.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Creates `path` 0700, or checks the folder already there. The checks run on
// the opened folder itself, so that a swap after the look cannot slip through.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& path)
{
    // EEXIST falls through to the checks below: an entry already there, whatever it is, is
    // accepted only if it passes them.
    if (::mkdir(path.c_str(), private_folder_mode) != 0 && errno != EEXIST)
        return std::unexpected(os_error_text(errno));

    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0)
        return std::unexpected(os_error_text(errno));
    if (S_ISLNK(seen.st_mode))
        return std::unexpected(refused(path, "it is a symbolic link"));
    if (!S_ISDIR(seen.st_mode))
        return std::unexpected(refused(path, "it is not a folder"));

    // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was swapped for a link or a
    // non-folder after the lstat.
    Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return std::unexpected(refused(path, os_error_text(errno)));
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0)
        return std::unexpected(os_error_text(errno));
    // The same device and inode as the lstat saw, so the owner and mode checks below apply to the
    // very folder that was looked at.
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
        return std::unexpected(refused(path, "it was replaced while it was checked"));
    if (opened.st_uid != ::geteuid())
        return std::unexpected(refused(path, "it belongs to another user"));
    // Only permission bits are compared, because 07777 strips the file type; a folder of ours with
    // a wider mode is narrowed, so 0755 becomes 0700.
    if ((opened.st_mode & 07777) != private_folder_mode && ::fchmod(folder.get(), private_folder_mode) != 0)
        return std::unexpected(refused(path, os_error_text(errno)));
    return {};
}

} // namespace

std::filesystem::path temp_dir()
{
    if (auto tmp = non_empty_env("TMPDIR"))
        return *tmp;
    if (auto runtime = non_empty_env("XDG_RUNTIME_DIR"))
        return *runtime;
    return fallback_temp_dir();
}

std::expected<std::filesystem::path, std::string> private_temp_folder(std::string_view name)
{
    const std::filesystem::path base = temp_dir();
    // A base equal to the fallback path sits in the shared /tmp, so it is checked itself; a folder
    // named by either variable is used as it stands.
    if (base == fallback_temp_dir())
        if (auto checked = ensure_private_folder(base); !checked)
            return std::unexpected(checked.error());
    std::filesystem::path folder = base / name;
    if (auto checked = ensure_private_folder(folder); !checked)
        return std::unexpected(checked.error());
    return folder;
}

std::expected<int, std::string> create_private_file(const std::filesystem::path& path)
{
    // Removing a link removes the link, never what it points to.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(os_error_text(errno));
    // O_EXCL makes the call fail, instead of opening the entry, if something reappeared at the
    // path between the unlink and here.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    return fd;
}

std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view data)
{
    auto fd = create_private_file(path);
    if (!fd)
        return std::unexpected(fd.error());
    std::FILE* file = ::fdopen(*fd, "wb");
    if (file == nullptr) {
        int error = errno;
        ::close(*fd);
        return std::unexpected(os_error_text(error));
    }
    bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // The write's errno is kept because fclose may change it; a close error counts only when the
    // write succeeded, so the first failure is the one reported.
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        return std::unexpected(os_error_text(error));
    return {};
}

} // namespace platform
