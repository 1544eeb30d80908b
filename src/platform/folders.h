#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// $HOME when it is set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();
// The per-user application-support folder: $XDG_DATA_HOME when absolute,
// else ~/.local/share; nothing without a home folder.
std::optional<std::filesystem::path> application_support_dir();

} // namespace platform
