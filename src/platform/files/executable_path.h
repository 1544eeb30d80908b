#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

// An executable's path, or the error of looking it up.
using ExecutablePath = std::expected<std::filesystem::path, std::string>;

// The running executable's full path, symbolic links resolved; the error is
// the system's error text.
ExecutablePath current_executable_path();

} // namespace platform
