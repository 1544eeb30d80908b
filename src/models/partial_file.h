#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace models {

// A file written beside its target under a name of its own
// (".<target>.tmp-<pid>-<n>") and renamed over it only once complete, so a
// failed download never destroys a file that worked, and two writers never
// share a file. Dropped before `commit`, it is removed. Errors are the
// system's texts.
class PartialFile {
public:
    // Data is gathered into writes of this size: a download arrives in pieces
    // of about 16 KiB, and one system call per piece costs more than the copy.
    static constexpr std::size_t write_size = std::size_t{1} << 20;

    static std::expected<PartialFile, std::string> create(const std::filesystem::path& target);

    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    ~PartialFile();

    // Takes all of `data`; it reaches the file in whole `write_size` writes.
    std::expected<void, std::string> write(std::string_view data);
    // Writes what is gathered and flushes it to disk; the file stays open.
    std::expected<void, std::string> flush();
    // The file's size as the file system has it, after `flush`.
    std::expected<std::uint64_t, std::string> size_on_disk() const;
    // Flushes, closes and renames over the target.
    std::expected<void, std::string> commit();

    const std::filesystem::path& temporary_path() const { return m_temporary; }

private:
    PartialFile(int fd, std::filesystem::path target, std::filesystem::path temporary);
    std::expected<void, std::string> write_gathered();
    void discard();

    int m_fd = -1;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    bool m_committed = false;
    std::string m_gathered;
    std::uint64_t m_written = 0;
    std::uint64_t m_flushed = 0; // write-back started up to here
};

// Removes from each folder of `models_dir` the partial files of downloads
// whose process has ended (killed, or crashed), and the folder itself when
// nothing else is left in it. Gives how many files were removed.
std::size_t remove_stale_partial_files(const std::filesystem::path& models_dir);

} // namespace models
