#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One range of input configurations a device supports.
struct SupportedInputConfig {
    int channels = 0;
    unsigned min_sample_rate = 0;
    unsigned max_sample_rate = 0;
};

// What a stream is asked for; samples always arrive as 32-bit floats.
struct InputStreamConfig {
    int channels = 1;
    unsigned sample_rate = 48000;
    unsigned long buffer_frames = 4096;
};

// Called on the audio thread with each buffer (interleaved samples).
using InputDataCallback = std::function<void(std::span<const float> samples)>;

// What a stream reports when it fails or stops by itself.
struct StreamError {
    std::string text; // the error's diagnostic form
    // The whole audio system went away (its server ended), not one device:
    // nothing more can be captured until it is back.
    bool audio_system_gone = false;
};
// Called on the audio thread when the stream reports an error or stops by
// itself (the device or the audio system went away).
using InputErrorCallback = std::function<void(const StreamError& error)>;

// A built input stream. It captures once played; releasing it stops the
// capture and releases both callbacks with everything they hold.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual std::expected<void, std::string> play() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::expected<std::string, std::string> name() const = 0;
    // 0 for a device that cannot capture.
    virtual int max_input_channels() const = 0;
    virtual std::expected<std::vector<SupportedInputConfig>, std::string> supported_input_configs() const = 0;
    // Fails unless the device delivers exactly the requested channels and
    // rate; on failure the callbacks are released before it returns.
    virtual std::expected<std::unique_ptr<InputStream>, std::string>
    build_input_stream(const InputStreamConfig& config, InputDataCallback on_data,
                       InputErrorCallback on_error) const = 0;
};

using AudioDevicePtr = std::shared_ptr<const AudioDevice>;

// The audio system's default host.
class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Every device, in the host's order.
    virtual std::expected<std::vector<AudioDevicePtr>, std::string> devices() = 0;
    // The system's default input device, or null when there is none; the
    // error when the audio system cannot be reached or asked.
    virtual std::expected<AudioDevicePtr, std::string> default_input_device() = 0;
};

// This platform's audio system: the sound server's input sources (monitors
// of outputs left out) and its default source.
AudioHost& default_audio_host();

} // namespace platform
