#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace models {

// A file written beside its target ("<target>.part") and renamed over it only
// once complete, so a failed download never destroys a file that worked.
// Dropped before `commit`, it is removed. Errors are the system's texts.
class PartialFile {
public:
    static std::expected<PartialFile, std::string> create(const std::filesystem::path& target);

    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    ~PartialFile();

    // Writes all of `data`, retrying writes cut short by a signal.
    std::expected<void, std::string> write(std::string_view data);
    // Flushes to disk, closes and renames over the target.
    std::expected<void, std::string> commit();

    const std::filesystem::path& temporary_path() const { return m_temporary; }

private:
    PartialFile(int fd, std::filesystem::path target, std::filesystem::path temporary);
    void discard();

    int m_fd = -1;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    bool m_committed = false;
    std::uint64_t m_written = 0;
    std::uint64_t m_flushed = 0; // write-back started up to here
};

} // namespace models
