#include "platform/audio_input.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <dlfcn.h>
#include <mutex>
#include <optional>

#include <portaudio.h>

#include "platform/text.h"

namespace platform {

namespace {

// PortAudio's set-up and control calls are not thread-safe; every call but
// the ones on the audio thread goes through this lock.
std::mutex& portaudio_mutex()
{
    static std::mutex mutex;
    return mutex;
}

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

// Probing every ALSA and JACK device at start-up prints dozens of lines
// ("ALSA lib pcm.c: Unknown PCM ...", "jack server is not running") that are
// no diagnostics of ours. Both libraries come in with PortAudio, so their
// message hooks are looked up at run time instead of linking them ourselves.
void silence_audio_library_messages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetAlsaHandler = int (*)(AlsaHandler);
        using SetJackHandler = void (*)(void (*)(const char*));
        if (auto set = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(ignore_alsa_message);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, name)))
                set(ignore_jack_message);
    });
}

std::string error_text(PaError error)
{
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info != nullptr && info->errorText != nullptr && *info->errorText != '\0')
            text += std::string(": ") + info->errorText;
    }
    return text;
}

// One initialisation of the library. PortAudio counts them and scans the
// devices anew only when none is alive, so each listing sees the devices
// present now while a running stream keeps its own.
class Session {
public:
    static std::expected<std::shared_ptr<Session>, std::string> open()
    {
        silence_audio_library_messages();
        std::lock_guard lock(portaudio_mutex());
        PaError error = Pa_Initialize();
        if (error != paNoError)
            return std::unexpected(error_text(error));
        return std::shared_ptr<Session>(new Session);
    }

    ~Session()
    {
        std::lock_guard lock(portaudio_mutex());
        Pa_Terminate();
    }

private:
    Session() = default;
};

using SessionPtr = std::shared_ptr<Session>;

constexpr const char* disconnected_text = "the input stream stopped by itself: the device is no longer available";

// What the audio thread calls; owned by the stream so that it is released
// with it and never before the last callback has returned.
struct StreamCallbacks {
    InputDataCallback on_data;
    InputErrorCallback on_error;
    int channels = 1;
    std::atomic<bool> stopping{false};
};

int deliver_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user)
{
    auto* callbacks = static_cast<StreamCallbacks*>(user);
    if (input != nullptr)
        callbacks->on_data(std::span<const float>(static_cast<const float*>(input),
                                                  frames * static_cast<unsigned long>(callbacks->channels)));
    return paContinue;
}

// PortAudio ends a stream on its own when the device fails or goes away.
void report_finished(void* user)
{
    auto* callbacks = static_cast<StreamCallbacks*>(user);
    if (!callbacks->stopping.load())
        callbacks->on_error(disconnected_text);
}

class PortAudioStream final : public InputStream {
public:
    PortAudioStream(SessionPtr session, std::unique_ptr<StreamCallbacks> callbacks, PaStream* stream)
        : m_session(std::move(session)), m_callbacks(std::move(callbacks)), m_stream(stream)
    {
    }

    ~PortAudioStream() override
    {
        m_callbacks->stopping.store(true);
        {
            std::lock_guard lock(portaudio_mutex());
            Pa_StopStream(m_stream);
            Pa_CloseStream(m_stream);
        }
        // No callback runs any more: releasing them now releases what they hold.
        m_callbacks.reset();
    }

    std::expected<void, std::string> play() override
    {
        std::lock_guard lock(portaudio_mutex());
        PaError error = Pa_StartStream(m_stream);
        if (error != paNoError)
            return std::unexpected(error_text(error));
        return {};
    }

private:
    SessionPtr m_session;
    std::unique_ptr<StreamCallbacks> m_callbacks;
    PaStream* m_stream;
};

constexpr unsigned standard_sample_rates[] = {8000,  11025, 16000, 22050, 32000,  44100,
                                              48000, 88200, 96000, 176400, 192000, 384000};

class PortAudioDevice final : public AudioDevice {
public:
    PortAudioDevice(SessionPtr session, PaDeviceIndex index) : m_session(std::move(session)), m_index(index) {}

    std::expected<std::string, std::string> name() const override
    {
        std::lock_guard lock(portaudio_mutex());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_index);
        if (info == nullptr || info->name == nullptr)
            return std::unexpected(std::string("the device's name is not available"));
        return utf8_lossy(info->name);
    }

    int max_input_channels() const override
    {
        std::lock_guard lock(portaudio_mutex());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_index);
        return info != nullptr ? info->maxInputChannels : 0;
    }

    // PortAudio has no list of ranges: the standard rates are probed for one
    // channel and for the device's most channels.
    std::expected<std::vector<SupportedInputConfig>, std::string> supported_input_configs() const override
    {
        std::lock_guard lock(portaudio_mutex());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_index);
        if (info == nullptr)
            return std::unexpected(std::string("the device's information is not available"));
        std::vector<SupportedInputConfig> configs;
        for (int channels : {1, info->maxInputChannels}) {
            if (channels < 1 || (!configs.empty() && configs.back().channels == channels))
                continue;
            if (auto config = probe_rates(channels, info->defaultLowInputLatency))
                configs.push_back(*config);
        }
        return configs;
    }

    std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const InputStreamConfig& config,
                                                                                InputDataCallback on_data,
                                                                                InputErrorCallback on_error) const override
    {
        auto callbacks = std::make_unique<StreamCallbacks>();
        callbacks->on_data = std::move(on_data);
        callbacks->on_error = std::move(on_error);
        callbacks->channels = config.channels;

        std::lock_guard lock(portaudio_mutex());
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_index);
        if (info == nullptr)
            return std::unexpected(std::string("the device's information is not available"));
        PaStreamParameters input{m_index, config.channels, paFloat32, info->defaultHighInputLatency, nullptr};
        PaStream* stream = nullptr;
        PaError error = Pa_OpenStream(&stream, &input, nullptr, config.sample_rate, config.buffer_frames, paNoFlag,
                                      deliver_buffer, callbacks.get());
        if (error != paNoError)
            return std::unexpected(error_text(error));
        Pa_SetStreamFinishedCallback(stream, report_finished);
        return std::make_unique<PortAudioStream>(m_session, std::move(callbacks), stream);
    }

private:
    // The lowest and the highest supported rate; each probe opens the device,
    // so the rates between them are not tried.
    std::optional<SupportedInputConfig> probe_rates(int channels, PaTime latency) const
    {
        PaStreamParameters input{m_index, channels, paFloat32, latency, nullptr};
        auto supported = [&](unsigned rate) { return Pa_IsFormatSupported(&input, nullptr, rate) == paFormatIsSupported; };
        auto low = std::find_if(std::begin(standard_sample_rates), std::end(standard_sample_rates), supported);
        if (low == std::end(standard_sample_rates))
            return std::nullopt;
        auto high = std::find_if(std::rbegin(standard_sample_rates), std::make_reverse_iterator(low), supported);
        return SupportedInputConfig{channels, *low, high.base() == low ? *low : *high};
    }

    SessionPtr m_session;
    PaDeviceIndex m_index;
};

class PortAudioHost final : public AudioHost {
public:
    std::expected<std::vector<AudioDevicePtr>, std::string> devices() override
    {
        auto session = Session::open();
        if (!session)
            return std::unexpected(session.error());
        std::lock_guard lock(portaudio_mutex());
        PaHostApiIndex host = Pa_GetDefaultHostApi();
        const PaHostApiInfo* host_info = Pa_GetHostApiInfo(host);
        if (host < 0)
            return std::unexpected(error_text(host));
        if (host_info == nullptr)
            return std::unexpected(std::string("no audio host is available"));
        std::vector<AudioDevicePtr> devices;
        for (int position = 0; position < host_info->deviceCount; ++position) {
            PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(host, position);
            if (index >= 0)
                devices.push_back(std::make_shared<PortAudioDevice>(*session, index));
        }
        return devices;
    }

    AudioDevicePtr default_input_device() override
    {
        auto session = Session::open();
        if (!session)
            return nullptr;
        std::lock_guard lock(portaudio_mutex());
        const PaHostApiInfo* host_info = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
        if (host_info == nullptr || host_info->defaultInputDevice == paNoDevice)
            return nullptr;
        return std::make_shared<PortAudioDevice>(*session, host_info->defaultInputDevice);
    }
};

} // namespace

AudioHost& default_audio_host()
{
    static PortAudioHost host;
    return host;
}

} // namespace platform
