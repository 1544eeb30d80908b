/*
 * Builds the records the Models page shows, both for the fixed catalogue and for the models in the
 * ModelManager registry, and turns those records into JSON objects. The installed list is read
 * under the registry's lock, so it reflects one consistent state.
 */
#include "models/catalogue.h"

namespace models {

platform::Json to_json(const ModelResponse& model)
{
    platform::Json json = platform::Json::object();
    json["name"] = model.name;
    json["provider"] = model.provider;
    json["speed"] = model.speed;
    json["accuracy"] = model.accuracy;
    json["size"] = model.size;
    json["is_installed"] = model.is_installed;
    json["is_active"] = model.is_active;
    // An absent logo becomes JSON null rather than a missing key.
    json["logo"] = platform::json_or_null(model.logo);
    return json;
}

platform::Json to_json(const std::vector<ModelResponse>& models)
{
    return platform::json_array(models, [](const ModelResponse& model) { return to_json(model); });
}

platform::Json to_json(const ModelListResponse& list)
{
    platform::Json json = platform::Json::object();
    json["models"] = to_json(list.models);
    json["active_model"] = platform::json_or_null(list.active_model);
    return json;
}

std::vector<ModelResponse> get_available_models()
{
    // Every entry is marked neither installed nor active; the sizes are display text, not byte
    // counts.
    return {
        {"Small", "Whisper", 8, 7, "500MB", false, false, "whisper.webp"},
        {"Medium", "Whisper", 6, 9, "1.5GB", false, false, "whisper.webp"},
        {"Large", "Whisper", 4, 10, "3GB", false, false, "whisper.webp"},
    };
}

ModelListResponse get_installed_models(ModelManager& manager)
{
    auto registry = manager.lock();
    ModelListResponse list{{}, registry->active_model};
    for (const auto& model : registry->installed_models) {
        // Entries of any other model_type are left out of the list, but active_model is reported
        // even when it names one of them.
        if (model.model_type != "bin")
            continue;
        // Installed models all get the same scores and the PNG logo,
        // whatever their name.
        list.models.push_back({
            .name = model.name,
            .provider = "Whisper",
            .speed = 8,
            .accuracy = 7,
            .size = std::to_string(model.size_mb) + "MB",
            .is_installed = true,
            .is_active = registry->active_model == model.name,
            .logo = "whisper.png",
        });
    }
    return list;
}

} // namespace models
