#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace recorder_wav_check {

// A recording read byte by byte, without the WAV library under test.
struct CanonicalWav {
    std::vector<std::int16_t> samples;
};

// The file as a canonical 44-byte-header PCM WAV of 1 channel, 48000 Hz,
// 16 bits, whose size fields match its length; otherwise the first mismatch.
struct WavCheck {
    std::optional<CanonicalWav> wav;
    std::string problem;
};

WavCheck read_canonical_recording(const std::filesystem::path& path);

// The pitch of the loud part of 48 kHz samples (from the first sample above
// `threshold` to the last one), counted from its rising zero crossings; 0
// when nothing is that loud.
double loud_part_frequency(const std::vector<std::int16_t>& samples, int threshold = 1000);

} // namespace recorder_wav_check
