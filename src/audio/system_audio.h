#pragma once

#include <filesystem>

namespace audio {

// `lirra_audio_state` in the per-user temporary folder, beside `lirra_audio`:
// the output's muted state saved by the mute.
std::filesystem::path audio_state_folder();

} // namespace audio
