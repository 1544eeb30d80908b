#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace audio {

// The temporary audio files: recordings, uploads and their 16 kHz copies
// live in the lirra_audio folder of the temporary folder.

std::filesystem::path lirra_audio_dir();
// lirra_audio_dir(), created or checked as a folder only this user can reach.
std::expected<std::filesystem::path, std::string> prepare_lirra_audio_dir();

// Where a recording is converted to 16 kHz mono: "converted_" + its file
// name + ".wav" in lirra_audio_dir().
std::filesystem::path converted_audio_path(const std::filesystem::path& audio_path);

// The local time now as "%Y%m%d_%H%M%S", the stamp in the files' names.
std::string local_time_stamp();

} // namespace audio
