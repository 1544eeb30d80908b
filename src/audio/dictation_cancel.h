#pragma once

#include <cstdint>

#include "audio/audio_recorder.h"

namespace audio {

// Escape while the recorder is up cancels the dictation under way, also once
// its recording has stopped and its transcription runs: that dictation's text
// is then neither put on the clipboard nor pasted. Dictations are numbered as
// their recordings start, so that a cancel never reaches another one, also
// when dictations overlap (one is still transcribed when the next starts).

// Called as a recording starts: a new dictation.
void begin_dictation(AudioRecorder& recorder);
// The number of the dictation started last, which a stop ends.
std::uint64_t latest_dictation(AudioRecorder& recorder);
// Escape after the stop: the dictation started last is not to be delivered.
void cancel_latest_dictation(AudioRecorder& recorder);
bool dictation_cancelled(AudioRecorder& recorder, std::uint64_t dictation);

} // namespace audio
