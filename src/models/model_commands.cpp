/*
 * Changes the registry on a user's command, either toggling the active model or deleting a model.
 * Both commands check the name, hold the ModelManager lock for the whole change and save the
 * registry before reporting success.
 */
#include "models/model_commands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files/file_name.h"
#include "platform/utilities/os_error.h"

namespace models {
namespace fs = std::filesystem;

std::expected<std::string, std::string> set_active_model(const std::string& model_name, ModelManager& manager)
{
    // A model's name is also its folder's: one that is not a plain file name
    // was never registered by us and must not become the active model.
    if (auto plain = platform::check_plain_file_name("model name", model_name); !plain)
        return std::unexpected(plain.error());
    auto registry = manager.lock();
    std::string done;
    // The active name is tested first, so naming the active model deactivates it rather than
    // activating it again.
    if (registry->active_model == model_name) {
        registry->active_model.reset();
        done = "Model " + model_name + " deactivated";
    } else if (std::ranges::any_of(registry->installed_models,
                                   [&](const LocalModel& model) { return model.name == model_name; })) {
        registry->active_model = model_name;
        done = "Model " + model_name + " activated";
    } else {
        return std::unexpected("Model " + model_name + " not found");
    }
    if (auto saved = save_model_manager_state(*registry); !saved)
        return std::unexpected(saved.error());
    return done;
}

std::expected<std::string, std::string> delete_model(const std::string& model_name, ModelManager& manager)
{
    if (auto plain = platform::check_plain_file_name("model name", model_name); !plain)
        return std::unexpected(plain.error());

    auto registry = manager.lock();
    fs::path folder = fs::path(registry->models_dir) / model_name;
    // Unregistering happens before the folder is removed, and a name that is neither registered
    // nor on disk still reports success.
    if (registry->active_model == model_name)
        registry->active_model.reset();
    std::erase_if(registry->installed_models, [&](const LocalModel& model) { return model.name == model_name; });

    std::error_code error;
    // If the existence test itself fails, the folder is left alone and the registry is still
    // saved.
    if (fs::exists(folder, error)) {
        fs::remove_all(folder, error);
        if (error)
            return std::unexpected(platform::os_error_text(error));
    }
    if (auto saved = save_model_manager_state(*registry); !saved)
        return std::unexpected(saved.error());
    return "Model " + model_name + " successfully deleted";
}

} // namespace models
