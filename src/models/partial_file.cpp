#include "models/partial_file.h"

#include <cerrno>
#include <cstdio>
#include <span>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/atomic_file.h"
#include "platform/files/private_files.h"
#include "platform/utilities/os_error.h"

namespace models {
namespace fs = std::filesystem;

namespace {

// Write-back is started for every slice of this size as soon as it is
// written, so that the flush before the rename has little left to do.
constexpr std::uint64_t writeback_slice = 8 << 20;

} // namespace

std::expected<PartialFile, std::string> PartialFile::create(const fs::path& target)
{
    // A name of its own: another process downloading the same model writes
    // its own file, and neither can truncate or remove the other's.
    fs::path temporary = platform::new_temporary_sibling(target);
    int fd = platform::open_private_file(temporary, O_WRONLY | O_EXCL);
    if (fd < 0 && errno == ENOENT) {
        // Another process's start-up may just have swept the folder away
        // with a dead download's file: make it again, once.
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
        fd = platform::open_private_file(temporary, O_WRONLY | O_EXCL);
    }
    if (fd < 0)
        return std::unexpected(platform::os_error_text(errno));
    return PartialFile(fd, target, std::move(temporary));
}

PartialFile::PartialFile(int fd, fs::path target, fs::path temporary)
    : m_fd(fd), m_target(std::move(target)), m_temporary(std::move(temporary))
{
    m_gathered.reserve(write_size);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_target(std::move(other.m_target)),
      m_temporary(std::move(other.m_temporary)), m_committed(std::exchange(other.m_committed, true)),
      m_gathered(std::move(other.m_gathered)), m_written(other.m_written), m_flushed(other.m_flushed)
{
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_committed) {
        std::error_code ignored;
        fs::remove(m_temporary, ignored);
        m_committed = true;
    }
}

std::expected<void, std::string> PartialFile::write(std::string_view data)
{
    while (!data.empty()) {
        std::size_t room = write_size - m_gathered.size();
        m_gathered.append(data.substr(0, room));
        data.remove_prefix(std::min(room, data.size()));
        if (m_gathered.size() == write_size) {
            if (auto written = write_gathered(); !written)
                return written;
        }
    }
    return {};
}

std::expected<void, std::string> PartialFile::write_gathered()
{
    if (!platform::write_all(m_fd, m_gathered))
        return std::unexpected(platform::os_error_text(errno));
    m_written += m_gathered.size();
    m_gathered.clear();
    if (m_written - m_flushed >= writeback_slice) {
        // Only a hint: a failure here shows again at the flush.
        ::sync_file_range(m_fd, static_cast<off_t>(m_flushed), static_cast<off_t>(m_written - m_flushed),
                          SYNC_FILE_RANGE_WRITE);
        m_flushed = m_written;
    }
    return {};
}

std::expected<void, std::string> PartialFile::flush()
{
    if (auto written = write_gathered(); !written)
        return written;
    if (::fsync(m_fd) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return {};
}

std::expected<std::uint64_t, std::string> PartialFile::size_on_disk() const
{
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return static_cast<std::uint64_t>(status.st_size);
}

std::expected<void, std::string> PartialFile::commit()
{
    // The data must be on disk before the rename makes it the model file:
    // otherwise a crash could leave an empty file under the model's name.
    if (auto flushed = flush(); !flushed)
        return flushed;
    if (::close(std::exchange(m_fd, -1)) != 0)
        return std::unexpected(platform::os_error_text(errno));
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return std::unexpected(platform::os_error_text(errno));
    m_committed = true;
    return platform::sync_folder(m_target.parent_path());
}

} // namespace models

namespace models {

std::size_t remove_stale_partial_files(const fs::path& models_dir)
{
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator entries(models_dir, error), end; !error && entries != end; entries.increment(error)) {
        std::error_code type_error;
        if (!entries->is_directory(type_error) || entries->is_symlink(type_error))
            continue;
        const fs::path folder = entries->path();
        const std::string target = folder.filename().native() + ".bin";
        std::size_t here = platform::remove_stale_temporaries(folder, std::span(&target, 1));
        // A folder that held only the dead download's file goes with it; a
        // folder that is not empty is left alone (the removal fails).
        if (here > 0) {
            std::error_code ignored;
            fs::remove(folder, ignored);
        }
        removed += here;
    }
    return removed;
}

} // namespace models
