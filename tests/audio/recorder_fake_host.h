#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_input.h"

namespace recorder_fakes {

class FakeStream;

// What a test sees of the streams a fake device built: it delivers buffers to
// the ones still alive and counts the releases. It holds no callback itself,
// so releasing a stream really releases what its callbacks hold.
class StreamProbe {
public:
    void attach(FakeStream* stream);
    void detach(FakeStream* stream);

    // Hands `samples` to the data callback of the stream built `index`-th
    // (counting from 0); false when that stream was released.
    bool deliver(std::size_t index, const std::vector<float>& samples);
    bool report_error(std::size_t index, const std::string& error, bool audio_system_gone = false);
    bool alive(std::size_t index);
    bool played(std::size_t index);
    std::size_t built();

private:
    std::mutex m_mutex;
    std::vector<FakeStream*> m_streams; // null once released
};

class FakeStream final : public platform::InputStream {
public:
    FakeStream(std::shared_ptr<StreamProbe> probe, platform::InputDataCallback on_data,
               platform::InputErrorCallback on_error, std::optional<std::string> play_error);
    ~FakeStream() override;

    std::expected<void, std::string> play() override;

    platform::InputDataCallback on_data;
    platform::InputErrorCallback on_error;
    bool played = false;

private:
    std::shared_ptr<StreamProbe> m_probe;
    std::optional<std::string> m_play_error;
};

struct FakeDeviceSpec {
    std::expected<std::string, std::string> name = std::string();
    int input_channels = 1;
    std::expected<std::vector<platform::SupportedInputConfig>, std::string> configs =
        std::vector<platform::SupportedInputConfig>{{1, 8000, 48000}};
    std::optional<std::string> build_error = std::nullopt;
    std::optional<std::string> play_error = std::nullopt;
};

class FakeDevice final : public platform::AudioDevice {
public:
    explicit FakeDevice(FakeDeviceSpec spec) : m_spec(std::move(spec)), probe(std::make_shared<StreamProbe>()) {}

    std::expected<std::string, std::string> name() const override { return m_spec.name; }
    int max_input_channels() const override { return m_spec.input_channels; }
    std::expected<std::vector<platform::SupportedInputConfig>, std::string> supported_input_configs() const override
    {
        return m_spec.configs;
    }
    std::expected<std::unique_ptr<platform::InputStream>, std::string>
    build_input_stream(const platform::InputStreamConfig& config, platform::InputDataCallback on_data,
                       platform::InputErrorCallback on_error) const override;

    // The configuration of the last build.
    mutable std::optional<platform::InputStreamConfig> requested;

private:
    FakeDeviceSpec m_spec;

public:
    std::shared_ptr<StreamProbe> probe;
};

std::shared_ptr<FakeDevice> make_device(std::string name, int input_channels = 1);
std::shared_ptr<FakeDevice> make_unnamed_device(std::string error);

class FakeHost final : public platform::AudioHost {
public:
    std::expected<std::vector<platform::AudioDevicePtr>, std::string> devices() override
    {
        if (list_error)
            return std::unexpected(*list_error);
        return std::vector<platform::AudioDevicePtr>(list.begin(), list.end());
    }
    std::expected<platform::AudioDevicePtr, std::string> default_input_device() override
    {
        if (default_error)
            return std::unexpected(*default_error);
        return default_device;
    }

    std::vector<std::shared_ptr<FakeDevice>> list;
    std::shared_ptr<FakeDevice> default_device;
    std::optional<std::string> list_error;
    std::optional<std::string> default_error;
};

} // namespace recorder_fakes
