#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// An advisory lock on a file (flock), held while the object lives. The system
// lets go of it when the process ends, however it ends, so a lock that can be
// taken tells that no running process holds it. Other processes see this one
// as the holder; another FileLock of this same process on the same file does
// too.
class FileLock {
public:
    // Opens `file` (created 0600 when missing, never through a symbolic
    // link) and takes its lock without waiting: nothing when another holder
    // has it, the system's error text when the file cannot be opened.
    static std::expected<std::optional<FileLock>, std::string> try_lock(const std::filesystem::path& file);

    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

} // namespace platform
