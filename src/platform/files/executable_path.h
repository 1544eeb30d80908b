#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

// The running executable's full path, symbolic links resolved; the error is
// the system's error text.
std::expected<std::filesystem::path, std::string> current_executable_path();

} // namespace platform
