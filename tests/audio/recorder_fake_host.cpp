/*
 * Implements the fakes that the recorder tests use in place of a sound host. A FakeDevice either
 * fails its build with a preset error or builds a FakeStream, which registers with the device's
 * StreamProbe on construction and unregisters on destruction. The probe keeps one slot per stream
 * ever built, in build order, and nulls a slot rather than erasing it, so indexes stay fixed.
 * Tests use it to push samples or errors into a live stream's callbacks and to see whether that
 * stream was played or released. Every probe method takes the mutex, so a release and a delivery
 * never overlap.
 */
#include "audio/recorder_fake_host.h"

namespace recorder_fakes {

void StreamProbe::attach(FakeStream* stream)
{
    std::lock_guard lock(m_mutex);
    m_streams.push_back(stream);
}

void StreamProbe::detach(FakeStream* stream)
{
    std::lock_guard lock(m_mutex);
    // Nulling instead of erasing keeps index n meaning "the n-th stream built".
    for (auto& entry : m_streams)
        if (entry == stream)
            entry = nullptr;
}

bool StreamProbe::deliver(std::size_t index, const std::vector<float>& samples)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_streams.size() || m_streams[index] == nullptr)
        return false;
    // Runs under the lock, so the stream cannot be destroyed during the call; the callback must
    // not call back into the probe, because the mutex is not recursive.
    m_streams[index]->on_data(samples);
    return true;
}

bool StreamProbe::report_error(std::size_t index, const std::string& error, bool audio_system_gone)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_streams.size() || m_streams[index] == nullptr)
        return false;
    m_streams[index]->on_error({error, audio_system_gone});
    return true;
}

bool StreamProbe::alive(std::size_t index)
{
    std::lock_guard lock(m_mutex);
    return index < m_streams.size() && m_streams[index] != nullptr;
}

bool StreamProbe::played(std::size_t index)
{
    std::lock_guard lock(m_mutex);
    return index < m_streams.size() && m_streams[index] != nullptr && m_streams[index]->played;
}

// Counts every stream ever built, released or not.
std::size_t StreamProbe::built()
{
    std::lock_guard lock(m_mutex);
    return m_streams.size();
}

FakeStream::FakeStream(std::shared_ptr<StreamProbe> probe, platform::InputDataCallback data,
                       platform::InputErrorCallback error, std::optional<std::string> play_error)
    : on_data(std::move(data)), on_error(std::move(error)), m_probe(std::move(probe)),
      m_play_error(std::move(play_error))
{
    m_probe->attach(this);
}

FakeStream::~FakeStream() { m_probe->detach(this); }

std::expected<void, std::string> FakeStream::play()
{
    // A failing play leaves `played` false.
    if (m_play_error)
        return std::unexpected(*m_play_error);
    played = true;
    return {};
}

std::expected<std::unique_ptr<platform::InputStream>, std::string>
FakeDevice::build_input_stream(const platform::InputStreamConfig& config, platform::InputDataCallback on_data,
                               platform::InputErrorCallback on_error) const
{
    // Recorded even when the build then fails.
    requested = config;
    if (m_spec.build_error)
        return std::unexpected(*m_spec.build_error);
    // On a build error the callbacks die with the arguments; here they move into a stream that
    // shares the device's probe.
    return std::make_unique<FakeStream>(probe, std::move(on_data), std::move(on_error), m_spec.play_error);
}

std::shared_ptr<FakeDevice> make_device(std::string name, int input_channels)
{
    return std::make_shared<FakeDevice>(FakeDeviceSpec{.name = std::move(name), .input_channels = input_channels});
}

std::shared_ptr<FakeDevice> make_unnamed_device(std::string error)
{
    return std::make_shared<FakeDevice>(FakeDeviceSpec{.name = std::unexpected(std::move(error))});
}

} // namespace recorder_fakes
