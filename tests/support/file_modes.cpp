/*
 * Reads a path's own permission bits with lstat; on failure the test fails and the zeroed stat
 * yields 0.
 */
#include "support/file_modes.h"

#include <gtest/gtest.h>

namespace test_env {

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

} // namespace test_env
