#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace audio {

// Writes `output` as a 16 kHz, mono, 16-bit PCM WAV file made from `input`:
// with ffmpeg when it can be started, else with the built-in converter, which
// takes 16-bit PCM WAV files of one or two channels. Progress lines go to
// standard output; the error is a text for the user.
std::expected<void, std::string> convert_audio_to_16khz(const std::filesystem::path& input,
                                                        const std::filesystem::path& output);

// The built-in converter on a whole file's bytes: the output file's bytes.
std::expected<std::string, std::string> resample_wav_to_16khz(std::string_view wav);

// The most output samples the built-in converter makes (2^29, about 9.3 hours
// at 16 kHz): very low input rates would otherwise multiply the input's size
// up to 16000 times.
inline constexpr std::size_t max_converted_samples = std::size_t{1} << 29;

} // namespace audio
