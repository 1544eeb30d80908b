#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "models/model_manager.h"

namespace models {

// The state file's text: the pretty layout, keys in declaration order.
std::expected<std::string, std::string> state_to_text(const LocalModelManager& manager);

// Reads a state file's text. Refused: anything but one object; a missing or
// mistyped required key; a key given twice. Unknown keys are ignored.
std::expected<LocalModelManager, std::string> state_from_text(std::string_view text);

// Creates the parent folders and writes the registry to `file`.
std::expected<void, std::string> save_state_to(const std::filesystem::path& file, const LocalModelManager& manager);

// Fails when the file is missing, unreadable or invalid.
std::expected<LocalModelManager, std::string> load_state_from(const std::filesystem::path& file);

} // namespace models
