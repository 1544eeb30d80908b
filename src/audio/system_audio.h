#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace audio {

// `lirra_audio_state` in the per-user temporary folder, beside `lirra_audio`:
// the output's muted state saved by the mute script.
std::filesystem::path audio_state_folder();

// `text` as one shell word, whatever it holds: single-quoted, each inner
// single quote written as '\''.
std::string shell_quoted(std::string_view text);
// `text` as an AppleScript string literal, quotes included.
std::string applescript_string(std::string_view text);

// The AppleScripts run by `osascript -e`, with the folder's path built in.
std::string mute_script(const std::filesystem::path& state_folder);
std::string restore_script(const std::filesystem::path& state_folder);

} // namespace audio
