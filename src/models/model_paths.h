#pragma once

#include <filesystem>
#include <optional>

#include "platform/files/folders.h"

namespace models {

// Every file of the registry lies in the lirra folder of the data home, or
// under the current folder when there is no home folder.
inline std::filesystem::path registry_base(const std::optional<std::filesystem::path>& home)
{
    return platform::lirra_data_dir(home).value_or(std::filesystem::path(".") / ".local/share/lirra");
}

inline std::filesystem::path models_dir_for(const std::optional<std::filesystem::path>& home)
{
    return registry_base(home) / "models";
}

inline std::filesystem::path config_path_for(const std::optional<std::filesystem::path>& home)
{
    return registry_base(home) / "config.json";
}

} // namespace models
