/*
 * Runs a private PulseAudio server for a test: start() makes a temporary runtime folder, writes a
 * start-up script and a client config that turns off autospawn, launches pulseaudio on that
 * script, then polls pactl until the expected default source and sink are reported. Every client
 * call goes through run_client, which points pactl or paplay at the server's socket through
 * client_env() and turns a failed start or a nonzero exit into an error text. Failures are kept as
 * text in m_failure, to which the constructor adds the server log once the folder exists. The
 * destructor stops the server and removes the folder.
 */
#include "support/virtual_microphone.h"

#include <cstdlib>

#include "platform/process.h"
#include "support/test_env.h"

namespace test_env {

namespace {

// The server's start-up script: the protocol socket, the unheard default
// output, then each microphone as a null sink whose monitor is remapped into
// a source of its own (a monitor alone would be left out of device lists).
std::string server_script(const fs::path& socket, const std::vector<VirtualSource>& extra)
{
    // Each microphone is two modules: a mono 48 kHz s16le null sink, and a remap source over its
    // monitor. For sink "vmic" and source "mic" the second line reads master=vmic.monitor
    // source_name=mic.
    auto microphone = [](const std::string& sink, const std::string& source, const std::string& description) {
        return "load-module module-null-sink sink_name=" + sink
               + " format=s16le rate=48000 channels=1\n"
                 "load-module module-remap-source master="
               + sink + ".monitor source_name=" + source + " source_properties='device.description=\"" + description
               + "\"'\n";
    };
    // auth-anonymous=1 lets clients connect over the socket without a cookie, which this server's
    // clients, with their own runtime folder, would not share.
    std::string script =
        "load-module module-native-protocol-unix socket=" + socket.string()
        + " auth-anonymous=1\n"
          "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n"
        + microphone("vmic", "mic", "Virtual Microphone");
    for (const auto& source : extra)
        script += microphone(source.name + "_in", source.name, source.description);
    // The defaults are set last, after every named device exists; wait_until_ready looks for
    // exactly these two names.
    return script + "set-default-sink speakers\nset-default-source mic\n";
}

// A run of a tool whose output does not matter.
std::expected<void, std::string> without_output(const std::expected<ToolResult, std::string>& ran)
{
    // Only the error is kept; a successful ToolResult is dropped together with its output.
    if (!ran)
        return std::unexpected(ran.error());
    return {};
}

} // namespace

VirtualMicrophone::VirtualMicrophone(const fs::path& home, const std::vector<VirtualSource>& extra)
{
    start(home, extra);
    // The log is read only when the runtime folder was made, since the log lies inside it.
    if (!ready() && !m_runtime_dir.empty())
        m_failure += "\nserver log:\n" + log();
}

void VirtualMicrophone::start(const fs::path& home, const std::vector<VirtualSource>& extra)
{
    // A short folder of its own: the socket path must stay under 108 bytes.
    char pattern[] = "/tmp/lirra-pulse-XXXXXX";
    // mkdtemp fills in the X's of pattern in place, so pattern then holds the created folder's
    // path.
    if (::mkdtemp(pattern) == nullptr) {
        m_failure = "cannot create the PulseAudio runtime folder";
        return;
    }
    m_runtime_dir = pattern;
    const fs::path script = m_runtime_dir / "virtual-mic.pa";
    // m_runtime_dir is set before any later failure, so the destructor removes the folder even
    // when pulseaudio is missing.
    write_text(script, server_script(m_runtime_dir / "native", extra));
    // With autospawn off, a client that cannot reach this server fails rather than launching a
    // server of its own.
    write_text(m_runtime_dir / "client.conf", "autospawn = no\n");
    if (!platform::find_program("pulseaudio")) {
        m_failure = "pulseaudio is not installed (package pulseaudio)";
        return;
    }
    // Its own runtime folder and home, and neither a display nor a session
    // bus to autolaunch one.
    const EnvChanges env{{"XDG_RUNTIME_DIR", m_runtime_dir.string()},
                         {"HOME", home.string()},
                         {"DISPLAY", std::nullopt},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_runtime_dir / "no-bus").string()}};
    // -n skips the default script and -F loads ours; with no daemonizing Child's process is the
    // server itself, and an exit-idle-time of -1 keeps it running with no clients.
    m_server = Child({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                      "--use-pid-file=no", "-n", "-F", script.string()},
                     {.env = env, .output_file = m_runtime_dir / "server.log"});
    if (!m_server.started()) {
        m_failure = "pulseaudio could not be started";
        return;
    }
    if (auto up = wait_until_ready(); !up)
        m_failure = up.error();
}

std::expected<void, std::string> VirtualMicrophone::wait_until_ready()
{
    // Generous: a loaded machine may take long to start the server.
    std::string last;
    std::string error;
    bool up = poll_until(
        60s,
        [&] {
            // Returning true ends the poll; the checks after it tell apart a dead server, a pactl
            // that would not start, and a timeout.
            if (!m_server.running())
                return true;
            // pactl is not run until the socket file exists, so no connection is tried before the
            // server listens.
            if (!fs::exists(m_runtime_dir / "native"))
                return false;
            auto info = run_tool({"pactl", "info"}, client_env(), 10s);
            if (!info.ran) {
                error = "pactl could not be started: " + info.err;
                return true;
            }
            last = info.out + info.err;
            // Ready only when both defaults carry these names, which happens once the script's
            // last two lines have run.
            return info.ok() && info.out.find("Default Source: mic\n") != std::string::npos
                   && info.out.find("Default Sink: speakers\n") != std::string::npos;
        },
        100ms);
    // The order matters: both a pactl that would not start and a dead server end the poll with up
    // true, so they are checked before the timeout.
    if (!error.empty())
        return std::unexpected(error);
    if (!m_server.running())
        return std::unexpected(std::string("pulseaudio ended before it was ready"));
    if (!up)
        return std::unexpected("pulseaudio was not ready within 60 s; pactl said: " + last);
    return {};
}

VirtualMicrophone::~VirtualMicrophone()
{
    m_server.stop(10s);
    // The error_code form of remove_all reports failure instead of throwing, so the destructor
    // cannot throw here.
    std::error_code ignored;
    if (!m_runtime_dir.empty())
        fs::remove_all(m_runtime_dir, ignored);
}

EnvChanges VirtualMicrophone::client_env() const
{
    return {{"PULSE_SERVER", "unix:" + (m_runtime_dir / "native").string()},
            {"PULSE_CLIENTCONFIG", (m_runtime_dir / "client.conf").string()}};
}

std::expected<ToolResult, std::string> VirtualMicrophone::run_client(const std::vector<std::string>& argv,
                                                                     std::chrono::seconds timeout) const
{
    auto ran = run_tool(argv, client_env(), timeout);
    if (!ran.ran)
        return std::unexpected(argv[0] + " could not be started: " + ran.err);
    // A run that started but failed reports its exit code and stderr, e.g. "pactl failed (exit 1):
    // ..."; argv[0] names the tool in both messages, so argv must not be empty.
    if (!ran.ok())
        return std::unexpected(argv[0] + " failed (exit " + std::to_string(ran.exit_code) + "): " + ran.err);
    return ran;
}

std::expected<void, std::string> VirtualMicrophone::play(const fs::path& sound, const std::string& sink) const
{
    return without_output(run_client({"paplay", "-d", sink, sound.string()}, 60s));
}

std::expected<void, std::string>
VirtualMicrophone::play_together(const std::vector<std::pair<fs::path, std::string>>& sounds) const
{
    // One shell starts every paplay, then waits for each by its pid so that
    // a failing one fails the whole.
    std::string script;
    // args[2] holds the script, filled in after the loop; "sh" becomes $0, so pair k's sink and
    // file are $(2k+1) and $(2k+2).
    std::vector<std::string> args{"sh", "-c", "", "sh"};
    for (std::size_t k = 0; k < sounds.size(); ++k) {
        // For k = 1 this adds paplay -d "$3" "$4" & p1=$!, so sinks and paths reach paplay as
        // arguments and are never parsed by the shell.
        script += "paplay -d \"$" + std::to_string(2 * k + 1) + "\" \"$" + std::to_string(2 * k + 2) + "\" & p"
                  + std::to_string(k) + "=$!\n";
        args.push_back(sounds[k].second);
        args.push_back(sounds[k].first.string());
    }
    // Each pid is waited on in turn and the first failure exits with 1, which run_client reports
    // as an error; with no sounds the script is empty and the call succeeds.
    for (std::size_t k = 0; k < sounds.size(); ++k)
        script += "wait $p" + std::to_string(k) + " || exit 1\n";
    args[2] = script;
    return without_output(run_client(args, 60s));
}

std::expected<bool, std::string> VirtualMicrophone::output_muted() const
{
    auto ran = run_client({"pactl", "get-sink-mute", "@DEFAULT_SINK@"});
    if (!ran)
        return std::unexpected(ran.error());
    // Only these two exact answers are accepted; any other output becomes an error carrying that
    // text.
    if (ran->out == "Mute: yes\n" || ran->out == "Mute: no\n")
        return ran->out == "Mute: yes\n";
    return std::unexpected("pactl get-sink-mute said: " + ran->out);
}

std::expected<void, std::string> VirtualMicrophone::set_output_muted(bool muted) const
{
    return without_output(run_client({"pactl", "set-sink-mute", "@DEFAULT_SINK@", muted ? "1" : "0"}));
}

std::expected<void, std::string> VirtualMicrophone::remove_microphones() const
{
    // Unloading by module name removes every remap source, the extra ones included, while the null
    // sinks stay loaded.
    return without_output(run_client({"pactl", "unload-module", "module-remap-source"}));
}

std::string VirtualMicrophone::log() const { return read_text(m_runtime_dir / "server.log"); }

} // namespace test_env
