#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/model_manager.h"

namespace models {

// The part of a file name after its last dot, in lower case; nothing when
// the name has no dot or its only dot is its first character.
std::optional<std::string> lower_case_extension(const std::filesystem::path& name);

// A file's size in whole mebibytes, rounded down (symbolic links followed);
// 0 when it cannot be read.
std::uint32_t size_in_mib(const std::filesystem::path& file);

// One model per sub-folder that holds a ".bin" file, in listing order.
std::vector<LocalModel> scan_models_folder(const std::filesystem::path& models_dir);

} // namespace models
