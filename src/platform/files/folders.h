#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// $HOME when it is set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

// The per-user data folder (XDG data home): $XDG_DATA_HOME when it is an
// absolute path, else .local/share under `home`; nothing without either.
std::optional<std::filesystem::path> data_home_dir(const std::optional<std::filesystem::path>& home);
std::optional<std::filesystem::path> data_home_dir();

// The per-user configuration folder (XDG config home): $XDG_CONFIG_HOME
// when it is an absolute path, else .config under the home folder.
std::optional<std::filesystem::path> config_home_dir();

// The lirra folder of the data home: models, their state file, the shortcut.
std::optional<std::filesystem::path> lirra_data_dir(const std::optional<std::filesystem::path>& home);
std::optional<std::filesystem::path> lirra_data_dir();

// The folder of the settings file: lirra in the config home, so that it is
// never a loose config.json that another program could have written.
std::optional<std::filesystem::path> settings_dir();

} // namespace platform
