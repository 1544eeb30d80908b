/*
 * Reads a recording's raw bytes and requires one fixed 44-byte header: PCM, mono, 48000 Hz, 16
 * bits, with size fields that match the file length. It then decodes the little-endian 16-bit
 * samples that follow. It also estimates the pitch of a 48 kHz signal from its rising zero
 * crossings. Only test_env::read_text and local byte helpers are used.
 */
#include "audio/recorder_wav_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/test_env.h"

namespace recorder_wav_check {

namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    // Little-endian: byte 3 is shifted in first and ends in the top 8 bits; for example, bytes 80
    // BB 00 00 give 0xBB80 = 48000.
    for (int k = 3; k >= 0; --k)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(k)]);
    return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset])
                                      | static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

} // namespace

WavCheck read_canonical_recording(const std::filesystem::path& path)
{
    const std::string bytes = test_env::read_text(path);
    // This length check comes first so that every fixed offset below, up to byte 43, exists.
    if (bytes.size() < 44)
        return {std::nullopt, "shorter than a 44-byte header: " + std::to_string(bytes.size())};
    struct Expected {
        const char* what;
        bool holds;
    };
    // Byte rate 96000 is 48000 samples per second times 2 bytes per sample; the whole table is
    // evaluated before the first mismatch is reported in table order.
    const Expected checks[] = {
        {"RIFF tag", bytes.compare(0, 4, "RIFF") == 0},
        {"RIFF size = file size - 8", u32_at(bytes, 4) == bytes.size() - 8},
        {"WAVE tag", bytes.compare(8, 4, "WAVE") == 0},
        {"fmt tag", bytes.compare(12, 4, "fmt ") == 0},
        {"fmt size 16", u32_at(bytes, 16) == 16},
        {"format 1 (PCM)", u16_at(bytes, 20) == 1},
        {"1 channel", u16_at(bytes, 22) == 1},
        {"48000 Hz", u32_at(bytes, 24) == 48000},
        {"byte rate 96000", u32_at(bytes, 28) == 96000},
        {"block align 2", u16_at(bytes, 32) == 2},
        {"16 bits", u16_at(bytes, 34) == 16},
        {"data tag at 36", bytes.compare(36, 4, "data") == 0},
        {"data size = file size - 44", u32_at(bytes, 40) == bytes.size() - 44},
    };
    for (const auto& check : checks)
        if (!check.holds)
            return {std::nullopt, std::string("header mismatch: ") + check.what};
    CanonicalWav wav;
    // An odd trailing byte passes the size checks but is dropped by the division.
    wav.samples.resize((bytes.size() - 44) / 2);
    for (std::size_t k = 0; k < wav.samples.size(); ++k)
        wav.samples[k] = static_cast<std::int16_t>(u16_at(bytes, 44 + 2 * k));
    return {wav, ""};
}

double loud_part_frequency(const std::vector<std::int16_t>& samples, int threshold)
{
    std::size_t first = samples.size(), last = 0;
    for (std::size_t k = 0; k < samples.size(); ++k)
        if (std::abs(int{samples[k]}) > threshold) {
            first = std::min(first, k);
            last = k;
        }
    // When no sample is loud, first stays at size() and last at 0; a single loud sample gives
    // first == last. Both cases return 0.
    if (first >= last)
        return 0;
    std::size_t rising = 0;
    for (std::size_t k = first + 1; k <= last; ++k)
        rising += samples[k - 1] < 0 && samples[k] >= 0;
    // For example, 44 rising crossings across 4800 samples (0.1 s) give 44 * 48000 / 4800 = 440
    // Hz.
    return static_cast<double>(rising) * 48000.0 / static_cast<double>(last - first);
}

} // namespace recorder_wav_check
