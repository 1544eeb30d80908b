#pragma once

#include <expected>
#include <string>

#include "models/model_manager.h"

namespace models {

// A toggle: deactivates the active model, or activates a registered one.
// "Model {} deactivated" / "Model {} activated"; error "Model {} not found",
// the save's error text, or the refusal of a name that is not a plain file name.
std::expected<std::string, std::string> set_active_model(const std::string& model_name, ModelManager& manager);

// Unregisters every entry of that name and removes its folder.
// "Model {} successfully deleted"; a name that is not a plain file name
// (empty, ".", "..", or holding "/" or a NUL) is refused and changes nothing.
std::expected<std::string, std::string> delete_model(const std::string& model_name, ModelManager& manager);

} // namespace models
