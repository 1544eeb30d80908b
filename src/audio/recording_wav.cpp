#include "audio/recording_wav.h"

#include <cmath>
#include <limits>

#include <sndfile.h>
#include <unistd.h>

#include "audio/sndfile_format.h"
#include "platform/files/temp_folder.h"

namespace audio {

namespace {

// One flush per captured buffer keeps the audio thread's writes few.
constexpr std::size_t flush_threshold = 4096;

} // namespace

std::int16_t sample_to_i16(float sample)
{
    if (std::isnan(sample))
        return 0;
    float scaled = sample * 32767.0f;
    if (scaled >= 32767.0f)
        return std::numeric_limits<std::int16_t>::max();
    if (scaled <= -32768.0f)
        return std::numeric_limits<std::int16_t>::min();
    return static_cast<std::int16_t>(scaled); // truncates toward zero
}

struct RecordingWavWriter::File {
    SNDFILE* handle = nullptr;
    int fd = -1;
};

RecordingWavWriter::RecordingWavWriter(std::unique_ptr<File> file) : m_file(std::move(file))
{
    m_pending.reserve(flush_threshold);
}

RecordingWavWriter::RecordingWavWriter(RecordingWavWriter&&) noexcept = default;

RecordingWavWriter& RecordingWavWriter::operator=(RecordingWavWriter&& other) noexcept
{
    if (this != &other) {
        finish();
        m_file = std::move(other.m_file);
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

RecordingWavWriter::~RecordingWavWriter() { finish(); }

std::expected<RecordingWavWriter, std::string> RecordingWavWriter::create(const std::filesystem::path& path,
                                                                          unsigned sample_rate, int channels)
{
    // A file of that name may still be open in an earlier recording's writer
    // (two starts in one second). Writing into a new file instead of
    // truncating that one keeps the earlier writer's closing header update
    // and last samples out of the new recording.
    auto fd = platform::create_private_file(path);
    if (!fd)
        return std::unexpected(fd.error());
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // The descriptor stays ours: it is closed after the writer, once, whatever happens.
    SNDFILE* handle = sf_open_fd(*fd, SFM_WRITE, &info, SF_FALSE);
    if (handle == nullptr) {
        std::string error = sf_strerror(nullptr);
        ::close(*fd);
        return std::unexpected(std::move(error));
    }
    auto file = std::make_unique<File>();
    file->handle = handle;
    file->fd = *fd;
    return RecordingWavWriter(std::move(file));
}

std::expected<void, std::string> RecordingWavWriter::write_sample(std::int16_t sample)
{
    m_pending.push_back(sample);
    if (m_pending.size() < flush_threshold)
        return {};
    return flush();
}

std::expected<void, std::string> RecordingWavWriter::flush()
{
    if (!m_file || m_pending.empty())
        return {};
    auto count = static_cast<sf_count_t>(m_pending.size());
    sf_count_t written = sf_write_short(m_file->handle, m_pending.data(), count);
    m_pending.clear();
    if (written != count)
        return std::unexpected(std::string(sf_strerror(m_file->handle)));
    return {};
}

void RecordingWavWriter::finish()
{
    if (!m_file)
        return;
    (void)flush();
    // Closing writes the final sizes into the header.
    sf_close(m_file->handle);
    ::close(m_file->fd);
    m_file.reset();
}

std::expected<WavSpec, std::string> read_wav_spec(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    if (handle == nullptr)
        return std::unexpected(std::string(sf_strerror(nullptr)));
    sf_close(handle);
    if (!is_wave_format(info.format))
        return std::unexpected(std::string("not a RIFF/WAVE file"));
    int bits = bits_per_sample(info.format);
    if (bits == 0)
        return std::unexpected(std::string("unsupported WAV sample format"));
    return WavSpec{info.channels, info.samplerate, bits};
}

} // namespace audio
