#pragma once

#include <filesystem>

#include "platform/system_output.h"

namespace audio {

// `lirra_audio_state` in the per-user temporary folder, beside `lirra_audio`:
// the output's muted state saved by the mute.
std::filesystem::path audio_state_folder();

// At start-up: puts back the output's muted state that a run which ended
// without restoring it (killed, crashed, its display gone) left saved. A state
// whose process still runs is left to it. Prints what it did.
void restore_audio_state_of_ended_run(platform::SystemOutput& output);

} // namespace audio
