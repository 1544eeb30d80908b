#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/virtual_microphone.h"

namespace recorder_pulse {

// The shared virtual microphone; while it lives, PULSE_SERVER (and the
// client configuration) point this process and its children at it.
class PulseServer : public test_env::VirtualMicrophone {
public:
    static std::expected<std::unique_ptr<PulseServer>, std::string>
    start(const std::filesystem::path& home, const std::vector<test_env::VirtualSource>& extra = {});

private:
    PulseServer(const std::filesystem::path& home, const std::vector<test_env::VirtualSource>& extra);

    test_env::ScopedVariable m_server;
    test_env::ScopedVariable m_client_config;
};

// Speech from espeak-ng in a WAV file.
std::expected<void, std::string> make_speech(const std::filesystem::path& wav, const std::string& text);
// A pure sine of `frequency` Hz, 48 kHz mono 16-bit, at half the full scale.
void make_sine(const std::filesystem::path& wav, double frequency, double seconds);

} // namespace recorder_pulse
