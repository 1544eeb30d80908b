#include "platform/audio_input.h"

#include <algorithm>

#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"
#include "platform/pulse/pulse_record_stream.h"
#include "platform/utilities/text.h"

namespace platform {

namespace {

using pulse::SourceInfo;

// One of the sound server's sources, as it was when the list was read.
class SourceDevice final : public AudioDevice {
public:
    explicit SourceDevice(SourceInfo info) : m_info(std::move(info)) {}

    std::expected<std::string, std::string> name() const override
    {
        if (!m_info.description)
            return std::unexpected("the source " + m_info.name + " has no description");
        return utf8_lossy(*m_info.description);
    }

    int max_input_channels() const override { return m_info.channels; }

    // The source's own format; the server converts it to whatever a stream asks for.
    std::expected<std::vector<SupportedInputConfig>, std::string> supported_input_configs() const override
    {
        return std::vector<SupportedInputConfig>{{m_info.channels, m_info.sample_rate, m_info.sample_rate}};
    }

    std::expected<std::unique_ptr<InputStream>, std::string>
    build_input_stream(const InputStreamConfig& config, InputDataCallback on_data,
                       InputErrorCallback on_error) const override
    {
        return pulse::open_record_stream(m_info.name, config, std::move(on_data), std::move(on_error));
    }

private:
    SourceInfo m_info;
};

// The sources a user can record from: every one but the monitors of outputs.
std::expected<std::vector<SourceInfo>, std::string> input_sources(const pulse::Connection& connection)
{
    auto listed = pulse::sources(connection);
    if (listed)
        std::erase_if(*listed, [](const SourceInfo& source) { return source.is_monitor; });
    return listed;
}

class PulseHost final : public AudioHost {
public:
    std::expected<std::vector<AudioDevicePtr>, std::string> devices() override
    {
        auto connection = pulse::Connection::open();
        if (!connection)
            return std::unexpected(connection.error());
        auto sources = input_sources(**connection);
        if (!sources)
            return std::unexpected(sources.error());
        std::vector<AudioDevicePtr> devices;
        for (auto& source : *sources)
            devices.push_back(std::make_shared<SourceDevice>(std::move(source)));
        return devices;
    }

    // A server whose default source is a monitor (its choice when no
    // microphone is present) has no default input; one that cannot be
    // reached is the error.
    std::expected<AudioDevicePtr, std::string> default_input_device() override
    {
        auto connection = pulse::Connection::open();
        if (!connection)
            return std::unexpected(connection.error());
        auto defaults = pulse::server_defaults(**connection);
        if (!defaults)
            return std::unexpected(defaults.error());
        auto sources = input_sources(**connection);
        if (!sources)
            return std::unexpected(sources.error());
        auto found = std::find_if(sources->begin(), sources->end(),
                                  [&](const SourceInfo& source) { return source.name == defaults->source; });
        if (found == sources->end())
            return nullptr;
        return std::make_shared<SourceDevice>(std::move(*found));
    }
};

} // namespace

AudioHost& default_audio_host()
{
    static PulseHost host;
    return host;
}

} // namespace platform
