#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/model_manager.h"
#include "platform/utilities/json.h"

namespace models {

// One model as the Models page shows it.
struct ModelResponse {
    std::string name;
    std::string provider;
    std::uint8_t speed = 0;
    std::uint8_t accuracy = 0;
    std::string size;
    bool is_installed = false;
    bool is_active = false;
    std::optional<std::string> logo;

    friend bool operator==(const ModelResponse&, const ModelResponse&) = default;
};

struct ModelListResponse {
    std::vector<ModelResponse> models;
    std::optional<std::string> active_model;

    friend bool operator==(const ModelListResponse&, const ModelListResponse&) = default;
};

// The JSON forms, keys in declaration order.
platform::Json to_json(const ModelResponse& model);
platform::Json to_json(const std::vector<ModelResponse>& models);
platform::Json to_json(const ModelListResponse& list);

// The built-in catalogue of the three downloadable models.
std::vector<ModelResponse> get_available_models();

// The registered models of kind "bin", in registry order, and the active model.
ModelListResponse get_installed_models(ModelManager& manager);

} // namespace models
