#pragma once

#include <string>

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

} // namespace audio
