#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/utilities/guarded.h"

namespace models {

struct LocalModel {
    std::string name;
    std::string path;
    std::string model_type;
    std::uint32_t size_mb = 0;
    std::optional<std::string> vocabulary_path;
    std::optional<std::string> config_path;

    friend bool operator==(const LocalModel&, const LocalModel&) = default;
};

struct LocalModelManager {
    std::string models_dir;
    std::vector<LocalModel> installed_models;
    std::optional<std::string> active_model;
    // The download lock: the model being downloaded, if any.
    std::optional<std::string> downloading_model;

    friend bool operator==(const LocalModelManager&, const LocalModelManager&) = default;
};

// Shared, mutex-protected handles registered as managed states. Where both
// are needed at once, ModelManager is locked first.
struct ModelManager : platform::SharedGuarded<LocalModelManager> {
    using platform::SharedGuarded<LocalModelManager>::SharedGuarded;
};
struct DownloadProgress : platform::SharedGuarded<std::uint8_t> {
    using platform::SharedGuarded<std::uint8_t>::SharedGuarded;
};

// The registry's state file: .local/share/lirra/config.json under the home
// folder (under the current folder when there is none).
std::filesystem::path get_config_path();

// Writes the whole registry to the state file. Callers hold the ModelManager
// lock. Errors: "Failed to get config directory", or the system's or the JSON
// writer's text.
std::expected<void, std::string> save_model_manager_state(const LocalModelManager& manager);

// Creates the models folder and loads the registry from its state file, or
// rebuilds it from the folder, keeping an unreadable state file's content in
// "config.json.bak" beside it first. Never fails.
LocalModelManager init_model_manager();

// The same, rooted at `home` (the current folder when nothing), so that the
// no-home case can be exercised.
LocalModelManager init_model_manager_at(const std::optional<std::filesystem::path>& home);

} // namespace models
