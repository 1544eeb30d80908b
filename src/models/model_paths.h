#pragma once

#include <filesystem>
#include <optional>

namespace models {

// Every file of the registry lies under the home folder, or under the current
// folder when there is none.
inline std::filesystem::path registry_base(const std::optional<std::filesystem::path>& home)
{
    return home ? *home : std::filesystem::path(".");
}

inline std::filesystem::path models_dir_for(const std::optional<std::filesystem::path>& home)
{
    return registry_base(home) / ".local/share/lirra/models";
}

inline std::filesystem::path config_path_for(const std::optional<std::filesystem::path>& home)
{
    return registry_base(home) / ".local/share/lirra/config.json";
}

} // namespace models
