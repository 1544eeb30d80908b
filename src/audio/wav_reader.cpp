/*
 * Opens a WAV file through libsndfile on a descriptor of its own and streams its samples as 16-bit
 * integers. open reads the format and sample count once, and read then advances through the data
 * until it returns 0. Handle owns both the descriptor and the libsndfile file, so moving or
 * closing the reader moves or frees them together. After that, read returns 0.
 */
#include "audio/wav_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include "audio/sndfile_format.h"
#include "platform/utilities/os_error.h"

namespace audio {

struct WavReader::Handle {
    int fd = -1;
    SNDFILE* file = nullptr;

    ~Handle()
    {
        if (file)
            sf_close(file);
        if (fd >= 0)
            ::close(fd);
    }
};

std::expected<WavReader, std::string> WavReader::open(const std::filesystem::path& path)
{
    auto handle = std::make_unique<Handle>();
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    handle->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle->fd < 0)
        return std::unexpected(platform::os_error_text(errno));

    SF_INFO info{};
    // The descriptor stays ours: the handle closes it after sf_close.
    handle->file = sf_open_fd(handle->fd, SFM_READ, &info, SF_FALSE);
    if (!handle->file)
        return std::unexpected(std::string(sf_strerror(nullptr)));
    if (!is_wave_format(info.format))
        return std::unexpected(std::string("not a RIFF/WAVE file"));
    if (info.channels <= 0 || info.frames < 0)
        return std::unexpected(std::string("invalid WAV header"));

    WavFormat format{info.channels, info.samplerate, bits_per_sample(info.format)};
    // 1000 frames of 2 channels give 2000; the checks above keep both casts from wrapping.
    auto samples = static_cast<std::uint64_t>(info.frames) * static_cast<std::uint64_t>(info.channels);
    return WavReader(std::move(handle), format, samples);
}

WavReader::WavReader(std::unique_ptr<Handle> handle, WavFormat format, std::uint64_t sample_count)
    : m_handle(std::move(handle)), m_format(format), m_sample_count(sample_count)
{
}

WavReader::WavReader(WavReader&&) noexcept = default;
WavReader& WavReader::operator=(WavReader&&) noexcept = default;
WavReader::~WavReader() = default;

std::size_t WavReader::read(std::span<std::int16_t> out)
{
    if (!m_handle || out.empty())
        return 0;
    // Whole frames only: libsndfile refuses item counts that split a frame.
    auto channels = static_cast<std::size_t>(m_format.channels);
    // With 2 channels and room for 8191, 8190 are asked for; open made sure channels is at least
    // 1.
    auto items = static_cast<sf_count_t>(out.size() - out.size() % channels);
    if (items == 0)
        return 0;
    sf_count_t got = sf_read_short(m_handle->file, out.data(), items);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void WavReader::close() { m_handle.reset(); }

} // namespace audio
