#pragma once
// File systems of a test's own, for the faults that permission bits cannot
// make when the tests run as root: a folder made read-only, a disk that is
// full. They are mounted in a mount namespace that this test process enters
// (and the programs it starts afterwards inherit), so nothing outside sees
// them; they are taken down with the object.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_env {

class ScratchMounts {
public:
    // Why mounts cannot be made here (no privilege for a namespace of our
    // own), for GTEST_SKIP; nothing when they can. Enters the namespace.
    static std::optional<std::string> unavailable();

    ScratchMounts() = default;
    ~ScratchMounts();
    ScratchMounts(const ScratchMounts&) = delete;
    ScratchMounts& operator=(const ScratchMounts&) = delete;

    // A small, empty tmpfs over the folder `at` (created when missing).
    std::expected<void, std::string> mount_small_disk(const std::filesystem::path& at);
    // Fills the disk mounted at `at` until no byte more fits.
    std::expected<void, std::string> fill(const std::filesystem::path& at);
    // Makes the mount at `at`, or a view of the folder `at` bound over
    // itself, read-only.
    std::expected<void, std::string> make_read_only(const std::filesystem::path& at);

private:
    std::vector<std::filesystem::path> m_mounted;
};

} // namespace test_env
