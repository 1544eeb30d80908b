/*
 * Starts the test's own sound server through VirtualMicrophone. While a PulseServer exists,
 * PULSE_SERVER and PULSE_CLIENTCONFIG are set to the values from its client environment. It also
 * writes WAV inputs for tests: speech from espeak-ng or a generated sine.
 */
#include "audio/recorder_pulse_server.h"

#include <cmath>
#include <cstdint>

#include "audio/conversion_wav_builder.h"
#include "support/child_process.h"

namespace recorder_pulse {

namespace {

std::optional<std::string> client_variable(const test_env::VirtualMicrophone& microphone, const std::string& name)
{
    auto env = microphone.client_env();
    // Yields nullopt for a variable the client environment does not define.
    return env.contains(name) ? env.at(name) : std::nullopt;
}

} // namespace

// The base class is constructed before the members, so client_variable reads from a microphone
// that has already been set up.
PulseServer::PulseServer(const std::filesystem::path& home, const std::vector<test_env::VirtualSource>& extra)
    : test_env::VirtualMicrophone(home, extra), m_server("PULSE_SERVER", client_variable(*this, "PULSE_SERVER")),
      m_client_config("PULSE_CLIENTCONFIG", client_variable(*this, "PULSE_CLIENTCONFIG"))
{
}

std::expected<std::unique_ptr<PulseServer>, std::string>
PulseServer::start(const std::filesystem::path& home, const std::vector<test_env::VirtualSource>& extra)
{
    // Built with new because the constructor is private, which std::make_unique cannot call.
    std::unique_ptr<PulseServer> server(new PulseServer(home, extra));
    if (!server->ready())
        return std::unexpected(server->failure());
    return server;
}

std::expected<void, std::string> make_speech(const std::filesystem::path& wav, const std::string& text)
{
    auto made = test_env::run_tool({"espeak-ng", "-w", wav.string(), text}, {}, std::chrono::seconds(60));
    if (!made.ok())
        return std::unexpected("espeak-ng " + made.describe());
    return {};
}

void make_sine(const std::filesystem::path& wav, double frequency, double seconds)
{
    constexpr std::uint32_t rate = 48000;
    // For example, 0.5 s gives 24000 samples; the amplitude 16383 is about half of 32767.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<std::int16_t>(16383 * std::sin(2 * M_PI * frequency * static_cast<double>(k) / rate));
    test_env::write_text(wav, test_wav::wav_file({1, rate, 16}, test_wav::pcm16(samples)));
}

} // namespace recorder_pulse
