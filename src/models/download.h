#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "models/model_manager.h"

namespace models {

// A file of the model repository as published.
struct ModelSource {
    std::string_view file;
    std::uint64_t size = 0;
    std::string_view sha1; // 40 lower-case hexadecimal digits
};

// The repository file behind a catalogue name ("Small" -> "ggml-small.bin");
// nothing for any other name (the comparison is case-sensitive).
std::optional<ModelSource> model_source(std::string_view model_name);

// received / announced as a whole percentage, halves away from zero, capped at 255.
std::uint8_t download_percentage(std::uint64_t received, std::uint64_t announced);

// Downloads one catalogue model into its folder and registers it. Only one
// download runs at a time: a second is refused while `downloading_model` is
// set. Success: "Modèle {} téléchargé avec succès" (or the saved-with-error text).
std::expected<std::string, std::string> download_model(const std::string& model_name, DownloadProgress& progress,
                                                       ModelManager& manager);

// The running download's percentage, or nothing when none runs. Takes the
// ModelManager lock, then the DownloadProgress lock inside it.
std::optional<std::uint8_t> get_download_progress(DownloadProgress& progress, ModelManager& manager);

std::optional<std::string> get_downloading_model(ModelManager& manager);

} // namespace models
