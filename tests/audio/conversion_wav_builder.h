#pragma once

// Builds WAV file bytes for the conversion and transcription tests.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace test_wav {

inline void put_u16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put_u32(std::string& out, std::uint32_t value)
{
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

inline std::uint16_t u16_at(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at))
                                      | static_cast<std::uint8_t>(bytes.at(at + 1)) << 8);
}

inline std::uint32_t u32_at(const std::string& bytes, std::size_t at)
{
    return u16_at(bytes, at) | static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

struct Format {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 16000;
    std::uint16_t bits = 16;
    std::uint16_t audio_format = 1; // 1 PCM, 3 IEEE float
};

// A RIFF/WAVE file: the fmt chunk, `extra_chunk` (already framed) when given,
// then a data chunk holding `data`; `declared_data_size` overrides the data
// chunk's size field.
inline std::string wav_file(const Format& format, const std::string& data, const std::string& extra_chunk = "",
                            std::int64_t declared_data_size = -1)
{
    std::uint32_t block_align = format.channels * (format.bits / 8);
    std::string out = "RIFF";
    put_u32(out, static_cast<std::uint32_t>(36 + extra_chunk.size() + data.size()));
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, format.audio_format);
    put_u16(out, format.channels);
    put_u32(out, format.sample_rate);
    put_u32(out, format.sample_rate * block_align);
    put_u16(out, block_align);
    put_u16(out, format.bits);
    out += extra_chunk;
    out += "data";
    put_u32(out, declared_data_size >= 0 ? static_cast<std::uint32_t>(declared_data_size)
                                         : static_cast<std::uint32_t>(data.size()));
    out += data;
    return out;
}

inline std::string pcm16(const std::vector<std::int16_t>& samples)
{
    std::string out;
    for (std::int16_t s : samples)
        put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

// Samples 0, 1, 2, … n-1: each output sample then names the input index it came from.
inline std::vector<std::int16_t> ramp(std::size_t n)
{
    std::vector<std::int16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = static_cast<std::int16_t>(i);
    return samples;
}

// A tone with some overtones, so the speech engine sees more than silence.
inline std::vector<std::int16_t> tone(std::size_t n, std::uint32_t rate, std::size_t channels = 1)
{
    std::vector<std::int16_t> samples;
    samples.reserve(n * channels);
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double v = 0.4 * std::sin(2 * 3.14159265 * 220 * t) + 0.2 * std::sin(2 * 3.14159265 * 1330 * t);
        for (std::size_t c = 0; c < channels; ++c)
            samples.push_back(static_cast<std::int16_t>(v * 32767));
    }
    return samples;
}

// The 16-bit samples of a file written by the built-in converter.
inline std::vector<std::int16_t> output_samples(const std::string& wav)
{
    std::vector<std::int16_t> samples;
    for (std::size_t at = 44; at + 2 <= wav.size(); at += 2)
        samples.push_back(static_cast<std::int16_t>(u16_at(wav, at)));
    return samples;
}

} // namespace test_wav
