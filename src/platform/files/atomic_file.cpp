/*
 * Replaces a file by writing its content to a hidden sibling ".<target>.tmp-<pid>-<n>", syncing
 * it, renaming it over the target and syncing the folder, so a reader finds either the old content
 * or all of the new. remove_stale_temporaries relies on the same naming to find temporaries left
 * by writers that died. It deletes only regular files owned by the effective user whose writer
 * process has ended. read_file reads a whole file, and keep_backup_copy uses it together with the
 * atomic write.
 */
#include "platform/files/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/private_files.h"
#include "platform/utilities/os_error.h"

namespace platform {

namespace {

// ".<target>.tmp-": what every temporary of that target's writes starts with.
std::string temporary_prefix(std::string_view target_name) { return "." + std::string(target_name) + ".tmp-"; }

// The process id plus a per-process counter keep the names apart across processes and threads:
// "settings.json" in process 4242 gives ".settings.json.tmp-4242-0", then "-1".
std::filesystem::path temporary_sibling(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    std::string name = temporary_prefix(target.filename().native()) + std::to_string(getpid()) + "-"
                       + std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

bool is_decimal(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id when `rest` is "<pid>-<n>", both decimal.
std::optional<pid_t> writer_of(std::string_view rest)
{
    // "4242-7" gives 4242, while "4242", "42-x" and "-7" give nullopt. A too-large number fails
    // from_chars.
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !is_decimal(rest.substr(0, dash)) || !is_decimal(rest.substr(dash + 1)))
        return std::nullopt;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    // Rejecting 0 keeps kill from being called with 0, which would address the whole process
    // group.
    if (error != std::errc() || pid <= 0)
        return std::nullopt;
    return pid;
}

// A process that still runs may be in the middle of its write.
bool has_ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool is_stale_temporary(const std::filesystem::path& folder, const std::string& name,
                        std::span<const std::string> target_names)
{
    // The first target whose prefix matches decides how much of the name is skipped.
    auto ours = std::ranges::find_if(
        target_names, [&](const std::string& target) { return name.starts_with(temporary_prefix(target)); });
    if (ours == target_names.end())
        return false;
    auto writer = writer_of(std::string_view(name).substr(temporary_prefix(*ours).size()));
    // A file is kept if its suffix does not parse or its writer still runs. It is also kept when
    // kill fails for another reason, such as EPERM.
    if (!writer || !has_ended(*writer))
        return false;
    struct stat status {};
    std::filesystem::path path = folder / name;
    // lstat does not follow a symlink, so a link never counts as a regular file and is left alone.
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace

std::filesystem::path new_temporary_sibling(const std::filesystem::path& target) { return temporary_sibling(target); }

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder)
{
    // An empty folder means the current directory, as parent_path gives for a bare "file.txt".
    std::filesystem::path path = folder.empty() ? std::filesystem::path(".") : folder;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    // EINVAL: a file system that has nothing to sync for folders.
    bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    // errno is saved because close may overwrite it.
    int error = errno;
    ::close(fd);
    if (!synced)
        return std::unexpected(os_error_text(error));
    return {};
}

bool write_all(int fd, std::string_view data)
{
    // Loops because write may accept fewer bytes than asked; an interrupted write is retried.
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view data)
{
    std::filesystem::path temporary = temporary_sibling(target);
    // O_EXCL makes the open fail instead of writing into a file that already has this name.
    int fd = open_private_file(temporary, O_WRONLY | O_EXCL);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    // The data is synced before the rename, so the name never points at content that is not yet on
    // disk. On failure the temporary is removed and the target is untouched.
    if (!write_all(fd, data) || ::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error));
    }
    // close can report a deferred write error. After a successful rename, a failing folder sync is
    // still returned as an error even though the target already has the new content.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(os_error_text(error));
    }
    return sync_folder(target.parent_path());
}

void keep_backup_copy(const std::filesystem::path& file)
{
    if (auto content = read_file(file))
        (void)write_file_atomically(file.string() + ".bak", *content);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::span<const std::string> target_names)
{
    std::size_t removed = 0;
    std::error_code error;
    // Iteration stops at the first error, so an unreadable folder gives 0.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::string name = entries->path().filename().native();
        // Only successful unlinks are counted.
        if (is_stale_temporary(folder, name, target_names) && ::unlink((folder / name).c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(os_error_text(errno));
    std::string content;
    // Sized once: grown piece by piece, a large file would briefly need
    // three times its size (the old and the doubled buffer).
    struct stat status {};
    // Reserves only for a regular, non-empty file. The loop still reads until end of file, so a
    // file that grows, or a pipe, is read in full.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        content.reserve(static_cast<std::size_t>(status.st_size));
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
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

} // namespace platform
