#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "audio/history.h"
#include "audio/model_file.h"
#include "models/model_manager.h"

namespace audio {

// The active model, its file opened while the ModelManager was locked, and
// the transcription turn. A transcription command keeps it to its end: one
// transcription runs at a time, while the registry stays free for the
// commands that answer the page (they run on the thread that draws every
// window), and a model deleted meanwhile is still read through the open file.
struct ActiveModel {
    std::unique_lock<std::mutex> turn;
    std::string name;
    ModelFile file;
};

// Waits for the transcription turn, then finds the installed entry named by
// `active_model` and opens its file, holding the ModelManager lock only for
// that. Errors: "Aucun modèle actif", "Modèle '<name>' introuvable" (the turn
// released).
std::expected<ActiveModel, std::string> lookup_active_model(models::ModelManager& models);

// A history record made now, with a new id.
Transcription new_transcription_record(std::string text, std::string model, const std::filesystem::path& audio_path);

// Unicode characters of a UTF-8 text.
std::size_t character_count(std::string_view utf8);

} // namespace audio
