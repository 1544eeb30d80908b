/*
 * Makes tmpfs and read-only bind mounts inside a private mount namespace entered on the first call
 * to unavailable, which each mounting method calls first, and keeps the paths it mounted so the
 * destructor can detach them.
 */
#include "support/scratch_mounts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace test_env {

namespace {

namespace fs = std::filesystem;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Entered once per process: every later mount stays in it.
std::optional<std::string> enter_namespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return system_error("unshare(CLONE_NEWNS)");
    // Nothing mounted from here on may reach the namespace we came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return system_error("making / private");
    return std::nullopt;
}

bool is_mount_point(const fs::path& path, const std::vector<fs::path>& mounted)
{
    return std::ranges::find(mounted, path) != mounted.end();
}

} // namespace

std::optional<std::string> ScratchMounts::unavailable()
{
    // The function-local static runs enter_namespace at most once per process, even across
    // threads, and its result, success or error, is returned to every later call.
    static const std::optional<std::string> why = enter_namespace();
    return why;
}

ScratchMounts::~ScratchMounts()
{
    // Newest first, so a mount made over an earlier one goes before it; MNT_DETACH detaches even
    // while something still uses the mount, and failures are ignored.
    for (auto at = m_mounted.rbegin(); at != m_mounted.rend(); ++at)
        ::umount2(at->c_str(), MNT_DETACH);
}

std::expected<void, std::string> ScratchMounts::mount_small_disk(const fs::path& at)
{
    if (auto why = unavailable())
        return std::unexpected(*why);
    std::error_code ignored;
    fs::create_directories(at, ignored);
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
        return std::unexpected(system_error("mounting a tmpfs at " + at.string()));
    m_mounted.push_back(at);
    return {};
}

std::expected<void, std::string> ScratchMounts::fill(const fs::path& at)
{
    fs::path filler = at / ".filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(system_error("creating " + filler.string()));
    const std::string block(4096, 'f');
    ssize_t written = 0;
    // Writes 4096-byte blocks until a write returns 0 or fails; only ENOSPC, a disk with no room
    // left, counts as success.
    do
        written = ::write(fd, block.data(), block.size());
    while (written > 0);
    int error = errno;
    ::close(fd);
    if (error != ENOSPC)
        return std::unexpected("filling " + at.string() + " ended with " + std::strerror(error));
    return {};
}

std::expected<void, std::string> ScratchMounts::make_read_only(const fs::path& at)
{
    if (auto why = unavailable())
        return std::unexpected(*why);
    // A path this object already mounted is remounted in place; any other folder is first bound
    // over itself, since only a mount point can be remounted read-only, and the bind is kept for
    // the destructor.
    if (!is_mount_point(at, m_mounted)) {
        if (::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::unexpected(system_error("binding " + at.string() + " over itself"));
        m_mounted.push_back(at);
    }
    if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::unexpected(system_error("making " + at.string() + " read-only"));
    return {};
}

} // namespace test_env
