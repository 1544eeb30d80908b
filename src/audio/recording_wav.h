#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// A captured sample as a 16-bit one: s × 32767 in single precision, truncated
// toward zero and saturated; not-a-number gives 0.
std::int16_t sample_to_i16(float sample);

// A 16-bit PCM WAV file being written. Samples are buffered; releasing the
// writer writes the rest and completes the header's size fields.
class RecordingWavWriter {
public:
    // Creates (or replaces) the file; the error is the WAV writer's text.
    static std::expected<RecordingWavWriter, std::string> create(const std::filesystem::path& path,
                                                                 unsigned sample_rate, int channels);

    RecordingWavWriter(RecordingWavWriter&&) noexcept;
    RecordingWavWriter& operator=(RecordingWavWriter&&) noexcept;
    ~RecordingWavWriter();

    // A failure of the buffered output shows at the sample that flushes it.
    std::expected<void, std::string> write_sample(std::int16_t sample);

private:
    struct File;
    explicit RecordingWavWriter(std::unique_ptr<File> file);
    std::expected<void, std::string> flush();
    void finish();

    std::unique_ptr<File> m_file;
    std::vector<std::int16_t> m_pending;
};

struct WavSpec {
    int channels = 0;
    int sample_rate = 0;
    int bits_per_sample = 0;
};

// Opens a WAV file with the WAV reader and gives its format, or the reader's
// error text.
std::expected<WavSpec, std::string> read_wav_spec(const std::filesystem::path& path);

} // namespace audio
