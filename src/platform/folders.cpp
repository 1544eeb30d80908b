/*
 * Finds the home folder and the per-user application-support folder from the environment, falling
 * back to the password database for the home folder; a relative $XDG_DATA_HOME is ignored as if it
 * were unset.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::optional<std::string> non_empty_env(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<std::filesystem::path> home_dir()
{
    if (auto home = non_empty_env("HOME"))
        return std::filesystem::path(*home);
    // When the entry needs more than these 16384 bytes, getpwuid_r fails with ERANGE and no home
    // folder is given.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> application_support_dir()
{
    if (auto data_home = non_empty_env("XDG_DATA_HOME")) {
        std::filesystem::path path(*data_home);
        if (path.is_absolute())
            return path;
    }
    if (auto home = home_dir())
        return *home / ".local" / "share";
    return std::nullopt;
}

} // namespace platform
