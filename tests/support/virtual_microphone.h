#pragma once
// A PulseAudio server of the test's own with a virtual microphone: whatever
// is played into the sink `vmic` is heard on the source `mic` ("Virtual
// Microphone"), the default source, then on any more sources in their order.
// The default sink is `speakers`, an output nobody listens to, so that
// muting the output never silences a microphone. The server is ended by its
// id; clients reach it through client_env().

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace test_env {

// One more virtual microphone: what is played into the sink `name` + "_in" is
// heard on the source `name`, which the server describes as `description`.
struct VirtualSource {
    std::string name;
    std::string description;
};

class VirtualMicrophone {
public:
    explicit VirtualMicrophone(const fs::path& home, const std::vector<VirtualSource>& extra = {});
    ~VirtualMicrophone();
    VirtualMicrophone(const VirtualMicrophone&) = delete;
    VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;

    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    // What clients need to reach this server (PULSE_SERVER, PULSE_CLIENTCONFIG).
    EnvChanges client_env() const;

    // Plays a sound file into a sink (the virtual microphone's unless told)
    // and waits for its end.
    std::expected<void, std::string> play(const fs::path& sound, const std::string& sink = "vmic") const;
    // Plays each (sound, sink) at the same time; waits for all of them.
    std::expected<void, std::string> play_together(const std::vector<std::pair<fs::path, std::string>>& sounds) const;
    // The default sink's mute switch, read and set with pactl.
    std::expected<bool, std::string> output_muted() const;
    std::expected<void, std::string> set_output_muted(bool muted) const;
    // The mute switch, or nothing when it could not be read.
    std::optional<bool> default_sink_muted() const
    {
        auto muted = output_muted();
        return muted ? std::optional<bool>(*muted) : std::nullopt;
    }
    // Takes every virtual microphone away, as a device that is unplugged.
    std::expected<void, std::string> remove_microphones() const;
    // Ends the server at once, as a sound system that goes away.
    void kill_now() { m_server.kill_now(); }
    std::string log() const;

private:
    void start(const fs::path& home, const std::vector<VirtualSource>& extra);
    std::expected<void, std::string> wait_until_ready();
    // A pactl (or paplay) run against this server, bounded in time.
    std::expected<ToolResult, std::string> run_client(const std::vector<std::string>& argv,
                                                      std::chrono::seconds timeout = 10s) const;

    Child m_server;
    fs::path m_runtime_dir;
    std::string m_failure;
};

} // namespace test_env
