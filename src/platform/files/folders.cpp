/*
 * Resolves the per-user folders from the environment with the XDG base-directory fallbacks. The
 * data and config homes come from their variables when those are absolute, else from folders under
 * the home folder, and each lirra folder is the fixed "lirra" sub-folder of one of them. The
 * overloads taking `home` let a caller look up the home folder once and pass it on. An empty
 * `home` gives no data folders unless $XDG_DATA_HOME is an absolute path.
 */
#include "platform/files/folders.h"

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

// The XDG base-directory rules: a relative path is as good as none.
std::optional<std::filesystem::path> absolute_env_path(const char* name)
{
    auto value = non_empty_env(name);
    if (!value)
        return std::nullopt;
    std::filesystem::path path(*value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

constexpr const char* lirra_folder_name = "lirra";

} // namespace

std::optional<std::filesystem::path> home_dir()
{
    if (auto home = non_empty_env("HOME"))
        return std::filesystem::path(*home);
    // The password entry's strings must fit in these 16384 bytes; when they need more, getpwuid_r
    // fails with ERANGE and no home folder is given.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 and still leave `found` null when the user has no entry, so both are
    // checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home_dir(const std::optional<std::filesystem::path>& home)
{
    if (auto folder = absolute_env_path("XDG_DATA_HOME"))
        return folder;
    if (home)
        return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home_dir() { return data_home_dir(home_dir()); }

std::optional<std::filesystem::path> config_home_dir()
{
    if (auto folder = absolute_env_path("XDG_CONFIG_HOME"))
        return folder;
    if (auto home = home_dir())
        return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> lirra_data_dir(const std::optional<std::filesystem::path>& home)
{
    if (auto data_home = data_home_dir(home))
        return *data_home / lirra_folder_name;
    return std::nullopt;
}

std::optional<std::filesystem::path> lirra_data_dir() { return lirra_data_dir(home_dir()); }

std::optional<std::filesystem::path> settings_dir()
{
    if (auto config_home = config_home_dir())
        return *config_home / lirra_folder_name;
    return std::nullopt;
}

} // namespace platform
