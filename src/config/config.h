#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/utilities/json.h"

namespace config {

struct SystemSettings {
    bool launch_on_login = false;
    friend bool operator==(const SystemSettings&, const SystemSettings&) = default;
};

struct AppConfig {
    std::string language = "auto";
    std::string input_device = "default";
    SystemSettings system_settings;
    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// config.json in the settings folder (lirra in the XDG config home; "."
// without a home folder); creates the folder when it is missing.
std::filesystem::path get_config_path();

// Never fails: a missing, unreadable or unparsable file yields the defaults,
// which are written over it.
AppConfig load_config();
// Rewrites the whole file. A failure is printed and given back, so that the
// setting a command was asked to store is never reported as stored.
std::expected<void, std::string> save_config(const AppConfig& config);

// The file's text and its reading rules, apart for testing.
std::expected<AppConfig, std::string> parse_app_config(std::string_view text);
std::expected<std::string, std::string> serialize_app_config(const AppConfig& config);
platform::Json system_settings_to_json(const SystemSettings& settings);

} // namespace config
