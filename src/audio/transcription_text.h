#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace audio {

// Worker threads for the speech engine: half the processors, rounded up,
// at least 1.
int transcription_thread_count(long processors);
// The processors the system has configured, at least 1.
long configured_processors();
// The engine's worker threads wait for each other by spinning, which turns
// slow when many transcriptions share a busy machine: test programs that
// run side by side cap the count with this (0: no cap, the default).
void limit_transcription_threads(int max_threads);
// transcription_thread_count(configured_processors()) under that cap.
int transcription_threads();

// Appends one recognised segment and a space; a missing segment text or one
// that is not valid UTF-8 is left out.
void append_segment_text(std::string& joined, const char* segment);

// `text` without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Where a recording is converted to 16 kHz mono: "converted_" + its file
// name + ".wav" in the lirra_audio folder of the temporary folder.
std::filesystem::path converted_audio_path(const std::filesystem::path& audio_path);
std::filesystem::path lirra_audio_dir();
// lirra_audio_dir(), created or checked as a folder only this user can reach.
std::expected<std::filesystem::path, std::string> prepare_lirra_audio_dir();

} // namespace audio
