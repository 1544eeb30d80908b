#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "audio/history.h"
#include "models/model_manager.h"

namespace audio {

// The active model's file, found with the ModelManager locked. The lock
// lives in this value: a transcription command keeps it to its end.
struct ActiveModel {
    platform::Guarded<models::LocalModelManager>::Locked lock;
    std::string name;
    std::string path;
};

// Locks `models` and finds the installed entry named by `active_model`.
// Errors: "Aucun modèle actif", "Modèle '<name>' introuvable" (lock released).
std::expected<ActiveModel, std::string> lookup_active_model(models::ModelManager& models);

// A history record made now, with a new id.
Transcription new_transcription_record(std::string text, std::string model, const std::filesystem::path& audio_path);

// Unicode characters of a UTF-8 text.
std::size_t character_count(std::string_view utf8);

} // namespace audio
