#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace recorder_pulse {

// A PulseAudio server of the test's own with a virtual microphone: whatever
// is played into the sink `vmic` is heard on the source `mic`, which is the
// default source. While it lives, PULSE_SERVER points this process (and the
// ALSA `pulse` plugin under PortAudio) at it. The server is ended by its pid.
class PulseServer {
public:
    static std::expected<std::unique_ptr<PulseServer>, std::string> start(const std::filesystem::path& home);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Plays a sound file into the virtual microphone and waits for its end.
    std::expected<void, std::string> play(const std::filesystem::path& sound) const;
    // Ends the server at once, as a device that goes away.
    void kill_now();
    std::string log() const;

private:
    PulseServer() = default;
    std::expected<void, std::string> wait_until_ready();
    void stop();

    pid_t m_pid = -1;
    std::filesystem::path m_runtime_dir;
    std::string m_server;
    std::optional<std::string> m_saved_server;
    std::optional<std::string> m_saved_client_config;
};

// Speech from espeak-ng in a WAV file.
std::expected<void, std::string> make_speech(const std::filesystem::path& wav, const std::string& text);

} // namespace recorder_pulse
