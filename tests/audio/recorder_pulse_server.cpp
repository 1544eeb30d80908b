#include "audio/recorder_pulse_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/conversion_wav_builder.h"
#include "platform/process.h"
#include "support/test_env.h"

extern char** environ;

namespace recorder_pulse {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<std::string> get_env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// The server's environment: ours, with its own runtime folder and home, and
// neither a display nor a session bus to autolaunch one.
std::vector<std::string> server_environment(const fs::path& runtime_dir, const fs::path& home)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "XDG_RUNTIME_DIR" && name != "HOME" && name != "DBUS_SESSION_BUS_ADDRESS")
            entries.push_back(text);
    }
    entries.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
    entries.push_back("HOME=" + home.string());
    entries.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_dir / "no-bus").string());
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Runs a tool under `timeout` so that nothing can hang the test.
std::expected<platform::ProcessOutput, std::string> run_bounded(const std::string& seconds,
                                                                 std::vector<std::string> command)
{
    command.insert(command.begin(), {"--kill-after=5", seconds});
    auto ran = platform::run_process("timeout", command);
    if (!ran)
        return std::unexpected(command[2] + " could not be started: " + ran.error());
    return ran;
}

std::expected<platform::ProcessOutput, std::string> run_tool(const std::string& seconds, std::vector<std::string> command)
{
    auto ran = run_bounded(seconds, command);
    if (ran && !ran->success())
        return std::unexpected(command[0] + " failed (" + ran->status_text() + "): " + ran->stderr_data);
    return ran;
}

// A run of a tool whose output does not matter.
std::expected<void, std::string> run_quietly(const std::string& seconds, std::vector<std::string> command)
{
    auto ran = run_tool(seconds, std::move(command));
    if (!ran)
        return std::unexpected(ran.error());
    return {};
}

// The server's start-up script: the protocol socket, the unheard default
// output, then each microphone as a null sink whose monitor is remapped into
// a source of its own (a monitor alone would be left out of device lists).
std::string server_script(const fs::path& socket, const std::vector<VirtualSource>& extra)
{
    auto microphone = [](const std::string& sink, const std::string& source, const std::string& description) {
        return "load-module module-null-sink sink_name=" + sink + " format=s16le rate=48000 channels=1\n"
               "load-module module-remap-source master=" + sink + ".monitor source_name=" + source +
               " source_properties='device.description=\"" + description + "\"'\n";
    };
    std::string script = "load-module module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1\n"
                         "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n" +
                         microphone("vmic", "mic", "Virtual Microphone");
    for (const auto& source : extra)
        script += microphone(source.name + "_in", source.name, source.description);
    return script + "set-default-sink speakers\nset-default-source mic\n";
}

} // namespace

std::expected<std::unique_ptr<PulseServer>, std::string> PulseServer::start(const fs::path& home,
                                                                            const std::vector<VirtualSource>& extra)
{
    // A short folder of its own: the socket path must stay under 108 bytes.
    char pattern[] = "/tmp/lirra-pulse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return std::unexpected(std::string("cannot create the PulseAudio runtime folder"));
    std::unique_ptr<PulseServer> server(new PulseServer);
    server->m_runtime_dir = pattern;
    const fs::path socket = server->m_runtime_dir / "native";
    server->m_server = "unix:" + socket.string();

    const fs::path script = server->m_runtime_dir / "virtual-mic.pa";
    test_env::write_text(script, server_script(socket, extra));
    const fs::path client_config = server->m_runtime_dir / "client.conf";
    test_env::write_text(client_config, "autospawn = no\n");

    server->m_saved_server = get_env("PULSE_SERVER");
    server->m_saved_client_config = get_env("PULSE_CLIENTCONFIG");
    ::setenv("PULSE_SERVER", server->m_server.c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", client_config.c_str(), 1);

    auto program = platform::find_program("pulseaudio");
    if (!program)
        return std::unexpected(std::string("pulseaudio is not installed (package pulseaudio)"));
    std::vector<std::string> args{program->string(), "--daemonize=no", "--exit-idle-time=-1", "--realtime=no",
                                  "--high-priority=no", "--use-pid-file=no", "-n", "-F", script.string()};
    auto env_texts = server_environment(server->m_runtime_dir, home);
    auto argv = pointers(args);
    auto envp = pointers(env_texts);
    const fs::path log = server->m_runtime_dir / "server.log";
    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    server->m_pid = ::fork();
    if (server->m_pid == 0) {
        // Only async-signal-safe calls until exec. The server also ends when
        // this test process dies before it could end the server itself.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(log_fd, STDOUT_FILENO);
        ::dup2(log_fd, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log_fd);
    ::close(null_fd);
    if (server->m_pid < 0)
        return std::unexpected("pulseaudio could not be started: " + std::string(std::strerror(errno)));
    if (auto ready = server->wait_until_ready(); !ready)
        return std::unexpected(ready.error() + "\nserver log:\n" + server->log());
    return server;
}

std::expected<void, std::string> PulseServer::wait_until_ready()
{
    // Generous: a loaded machine may take long to start the server.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string last;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return std::unexpected(std::string("pulseaudio ended before it was ready"));
        }
        if (fs::exists(m_runtime_dir / "native")) {
            auto info = run_bounded("10", {"pactl", "info"});
            if (!info)
                return std::unexpected(info.error());
            if (info->success() && info->stdout_data.find("Default Source: mic\n") != std::string::npos &&
                info->stdout_data.find("Default Sink: speakers\n") != std::string::npos)
                return {};
            last = info->stdout_data + info->stderr_data;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::unexpected("pulseaudio was not ready within 60 s; pactl said: " + last);
}

std::expected<void, std::string> PulseServer::play(const fs::path& sound, const std::string& sink) const
{
    return run_quietly("60", {"paplay", "-d", sink, sound.string()});
}

std::expected<void, std::string>
PulseServer::play_together(const std::vector<std::pair<fs::path, std::string>>& sounds) const
{
    // One shell starts every paplay, then waits for each by its pid so that
    // a failing one fails the whole.
    std::string script;
    std::vector<std::string> args{"sh", "-c", "", "sh"};
    for (std::size_t k = 0; k < sounds.size(); ++k) {
        script += "paplay -d \"$" + std::to_string(2 * k + 1) + "\" \"$" + std::to_string(2 * k + 2) + "\" & p" +
                  std::to_string(k) + "=$!\n";
        args.push_back(sounds[k].second);
        args.push_back(sounds[k].first.string());
    }
    for (std::size_t k = 0; k < sounds.size(); ++k)
        script += "wait $p" + std::to_string(k) + " || exit 1\n";
    args[2] = script;
    return run_quietly("60", args);
}

std::expected<bool, std::string> PulseServer::output_muted() const
{
    auto ran = run_tool("10", {"pactl", "get-sink-mute", "@DEFAULT_SINK@"});
    if (!ran)
        return std::unexpected(ran.error());
    if (ran->stdout_data == "Mute: yes\n" || ran->stdout_data == "Mute: no\n")
        return ran->stdout_data == "Mute: yes\n";
    return std::unexpected("pactl get-sink-mute said: " + ran->stdout_data);
}

std::expected<void, std::string> PulseServer::set_output_muted(bool muted) const
{
    return run_quietly("10", {"pactl", "set-sink-mute", "@DEFAULT_SINK@", muted ? "1" : "0"});
}

std::expected<void, std::string> PulseServer::remove_microphones() const
{
    return run_quietly("10", {"pactl", "unload-module", "module-remap-source"});
}

void PulseServer::kill_now()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void PulseServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill_now();
}

std::string PulseServer::log() const { return test_env::read_text(m_runtime_dir / "server.log"); }

PulseServer::~PulseServer()
{
    stop();
    restore_env("PULSE_SERVER", m_saved_server);
    restore_env("PULSE_CLIENTCONFIG", m_saved_client_config);
    std::error_code ignored;
    fs::remove_all(m_runtime_dir, ignored);
}

std::expected<void, std::string> make_speech(const fs::path& wav, const std::string& text)
{
    return run_quietly("60", {"espeak-ng", "-w", wav.string(), text});
}

void make_sine(const fs::path& wav, double frequency, double seconds)
{
    constexpr std::uint32_t rate = 48000;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<std::int16_t>(16383 * std::sin(2 * M_PI * frequency * static_cast<double>(k) / rate));
    test_env::write_text(wav, test_wav::wav_file({1, rate, 16}, test_wav::pcm16(samples)));
}

} // namespace recorder_pulse
