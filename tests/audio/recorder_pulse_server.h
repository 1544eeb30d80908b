#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace recorder_pulse {

// One more virtual microphone: what is played into the sink `name` + "_in" is
// heard on the source `name`, which the server describes as `description`.
struct VirtualSource {
    std::string name;
    std::string description;
};

// A PulseAudio server of the test's own with a virtual microphone: whatever
// is played into the sink `vmic` is heard on the source `mic` ("Virtual
// Microphone"), which is the default source, then the `extra` sources in
// their order. The default sink is `speakers`, an output nobody listens to,
// so that muting the output never silences a microphone. While it lives,
// PULSE_SERVER points this process and its children at it. The server is
// ended by its pid.
class PulseServer {
public:
    static std::expected<std::unique_ptr<PulseServer>, std::string> start(const std::filesystem::path& home,
                                                                          const std::vector<VirtualSource>& extra = {});
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Plays a sound file into a sink (the virtual microphone's unless told)
    // and waits for its end.
    std::expected<void, std::string> play(const std::filesystem::path& sound, const std::string& sink = "vmic") const;
    // Plays each (sound, sink) at the same time; waits for all of them.
    std::expected<void, std::string>
    play_together(const std::vector<std::pair<std::filesystem::path, std::string>>& sounds) const;
    // The default sink's mute switch, read and set with pactl.
    std::expected<bool, std::string> output_muted() const;
    std::expected<void, std::string> set_output_muted(bool muted) const;
    // Takes every virtual microphone away, as a device that is unplugged.
    std::expected<void, std::string> remove_microphones() const;
    // Ends the server at once, as a sound system that goes away.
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
// A pure sine of `frequency` Hz, 48 kHz mono 16-bit, at half the full scale.
void make_sine(const std::filesystem::path& wav, double frequency, double seconds);

} // namespace recorder_pulse
