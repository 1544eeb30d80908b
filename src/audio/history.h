#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

// One stored transcription. `id` also names its file in the history folder.
struct Transcription {
    std::string id;
    std::string text;
    std::string model;
    std::int64_t timestamp = 0; // Unix seconds, UTC
    std::string audio_path;

    friend bool operator==(const Transcription&, const Transcription&) = default;
};

// The home folder the history hangs off; nothing when the platform names none.
using HomeFolder = std::optional<std::filesystem::path>;

// `.whisper` in the home folder, created when missing. Errors: "Cannot find
// home directory", or the system's text when the folder cannot be made.
std::expected<std::filesystem::path, std::string> get_app_data_dir();
std::expected<std::filesystem::path, std::string> get_app_data_dir(const HomeFolder& home);

// Writes the record to `transcriptions/<id>.json` of the history folder, or of
// "./data" when the history folder is not available. The file is replaced
// whole, so a listing never meets a partial record. The error names the file:
// "Failed to save the history record <file>: " + the system's text.
std::expected<void, std::string> save_transcription(const Transcription& record);
std::expected<void, std::string> save_transcription(const HomeFolder& home, const Transcription& record);

// Every record file of the history, newest first; records of equal time keep
// the folder's order. A file that cannot be read or parsed is left out (and
// left in place), with a line on standard error naming it and its error.
std::expected<std::vector<Transcription>, std::string> get_transcription_history();
std::expected<std::vector<Transcription>, std::string> get_transcription_history(const HomeFolder& home);

// Removes `transcriptions/<id>.json`; a record that is not there is no error.
// Refuses ids that are not plain file names, touching nothing.
std::expected<void, std::string> delete_transcription(std::string_view id);
std::expected<void, std::string> delete_transcription(const HomeFolder& home, std::string_view id);

} // namespace audio
