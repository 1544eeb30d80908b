#pragma once
// The permissions of the files a test looks at, and the umask it runs under.

#include <filesystem>

#include <sys/stat.h>
#include <sys/types.h>

namespace test_env {

// The permission bits of `path` itself (a link is not followed); the test
// fails when it cannot be read.
mode_t mode_of(const std::filesystem::path& path);

// The process's umask set to `mask` for the object's lifetime, as the
// usual 022 leaves new files readable by everyone.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022) : m_saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_saved;
};

} // namespace test_env
