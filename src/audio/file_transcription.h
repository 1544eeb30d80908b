#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "models/model_manager.h"

namespace audio {

// Transcribes an uploaded audio file: writes its bytes into lirra_audio,
// converts them to 16 kHz mono, transcribes that with the active model and
// stores the history record. Both temporary files are removed when the
// command ends, except after a failed lookup. A file name whose last part is
// not a plain file name is refused before anything is written. A record that
// cannot be stored does not keep the text from being the result: its failure
// is the one line printed (standard error).
std::expected<std::string, std::string> transcribe_audio_file(std::span<const std::uint8_t> file_data,
                                                              std::string_view file_name, models::ModelManager& models);

// The text after the last "/" of `file_name` (all of it when there is none):
// the uploaded copy always lies directly in lirra_audio.
std::string_view file_name_part(std::string_view file_name);

// The uploaded copy and its converted form: "input_<stamp>_<unique>_<name>"
// and "converted_<stamp>_<unique>.wav", `unique` being new for every upload.
struct UploadPaths {
    std::filesystem::path input;
    std::filesystem::path output;
};
UploadPaths upload_paths(const std::filesystem::path& folder, std::string_view stamp, std::string_view unique,
                         std::string_view file_name);

} // namespace audio
