#include "models/model_manager.h"

#include <algorithm>
#include <system_error>

#include "models/folder_scan.h"
#include "models/model_paths.h"
#include "models/state_file.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/files/private_files.h"
#include "platform/utilities/console.h"
#include "platform/utilities/text.h"

namespace models {
namespace fs = std::filesystem;

namespace {

bool is_registered(const LocalModelManager& manager, const std::string& name)
{
    return std::ranges::any_of(manager.installed_models, [&](const LocalModel& model) { return model.name == name; });
}

// A loaded registry is taken as it is, apart from two names that cannot hold:
// an active model that is not registered, and a download that died with the
// process that ran it.
LocalModelManager from_state_file(LocalModelManager manager, const fs::path& state_file)
{
    bool changed = false;
    if (manager.active_model && !is_registered(manager, *manager.active_model)) {
        manager.active_model.reset();
        changed = true;
    }
    if (manager.downloading_model) {
        manager.downloading_model.reset();
        changed = true;
    }
    if (changed)
        (void)save_state_to(state_file, manager);
    return manager;
}

LocalModelManager from_folder_scan(const fs::path& models_dir, const fs::path& state_file)
{
    LocalModelManager manager;
    manager.models_dir = platform::path_to_text(models_dir);
    manager.installed_models = scan_models_folder(models_dir);
    if (!manager.installed_models.empty())
        manager.active_model = manager.installed_models.front().name;
    (void)save_state_to(state_file, manager);
    return manager;
}

} // namespace

fs::path get_config_path() { return config_path_for(platform::home_dir()); }

std::expected<void, std::string> save_model_manager_state(const LocalModelManager& manager)
{
    return save_state_to(get_config_path(), manager);
}

LocalModelManager init_model_manager() { return init_model_manager_at(platform::home_dir()); }

LocalModelManager init_model_manager_at(const std::optional<fs::path>& home)
{
    fs::path models_dir = models_dir_for(home);
    fs::path state_file = config_path_for(home);

    std::error_code error;
    platform::create_private_folders(models_dir, error);
    if (error)
        platform::print_line("Impossible de créer le répertoire des modèles");

    if (auto loaded = load_state_from(state_file))
        return from_state_file(std::move(*loaded), state_file);
    // The rebuilt registry knows only the models folder: a damaged file may
    // still name models elsewhere, so its content is kept beside it.
    platform::keep_backup_copy(state_file);
    return from_folder_scan(models_dir, state_file);
}

} // namespace models
