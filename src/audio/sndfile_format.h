#pragma once

namespace audio {

// What libsndfile's format word (SF_INFO::format) says of a file.

// A RIFF/WAVE file, plain or extensible.
bool is_wave_format(int sndfile_format);
// Bits per sample of its encoding (µ-law and A-law: 8); 0 when the encoding
// has no whole bit count (compressed kinds).
int bits_per_sample(int sndfile_format);

} // namespace audio
