#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace audio {

struct WavFormat {
    int channels = 0;
    int sample_rate = 0;
    // 0 when the encoding has no whole bit count (compressed kinds).
    int bits_per_sample = 0;
};

// Reads a RIFF/WAVE file's format and its samples as signed 16-bit integers
// (other sample encodings are converted). Closed when destroyed.
class WavReader {
public:
    // The error describes the failure: the system's error text when the file
    // cannot be opened, else why it is not a readable WAV file.
    static std::expected<WavReader, std::string> open(const std::filesystem::path& path);

    WavReader(WavReader&&) noexcept;
    WavReader& operator=(WavReader&&) noexcept;
    ~WavReader();

    const WavFormat& format() const { return m_format; }
    // Samples of all channels that the file holds (frames × channels).
    std::uint64_t sample_count() const { return m_sample_count; }
    // Fills `out` from the current position; returns how many samples were
    // read, fewer than asked only at the end of the data.
    std::size_t read(std::span<std::int16_t> out);
    void close();

private:
    struct Handle;
    WavReader(std::unique_ptr<Handle> handle, WavFormat format, std::uint64_t sample_count);

    std::unique_ptr<Handle> m_handle;
    WavFormat m_format;
    std::uint64_t m_sample_count = 0;
};

} // namespace audio
