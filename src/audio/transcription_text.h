#pragma once

#include <string>

namespace audio {

// Worker threads for the speech engine: half the processors, rounded up,
// at least 1.
int transcription_thread_count(long processors);
// The processors the system has configured, at least 1.
long configured_processors();
// transcription_thread_count(configured_processors()).
int transcription_threads();

// Appends one recognised segment and a space; a missing segment text or one
// that is not valid UTF-8 is left out.
void append_segment_text(std::string& joined, const char* segment);

} // namespace audio
