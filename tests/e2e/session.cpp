/*
 * Builds the isolated Linux desktop the end-to-end runs use and the processes that run in it.
 * Child starts programs with fork and execve, with a changed environment, stdin and stdout piped
 * or redirected, and ends them with SIGTERM and then SIGKILL. run_tool runs short commands under
 * coreutils timeout. VirtualDisplay, WindowManager, SessionBus and VirtualMicrophone each start
 * one server in their constructor and report trouble in a failure text instead of throwing.
 * AppProcess runs the app with a reader thread that splits its output into timestamped lines,
 * shared under a mutex and condition variable with the waiting calls. adopt_orphans makes the test
 * a subreaper, so grandchildren left behind are reparented to it, and end_leftover_processes can
 * then find and end them.
 */
#include "e2e/session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

// The test's own environment, copied by environment_with.
extern char** environ;

namespace e2e {

namespace {

// A missing or unreadable file gives empty text, which the /proc readers below treat as no
// children or not a zombie.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

template <class Ready>
bool poll_until(std::chrono::milliseconds timeout, Ready ready, std::chrono::milliseconds step = 50ms)
{
    // ready is checked before the deadline, so it runs at least once even with a zero timeout, and
    // a condition that is already true returns at once.
    const auto deadline = Clock::now() + timeout;
    while (!ready()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The pointers point into `texts` and end with the null that execve needs, so `texts` must outlive
// them and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The children of a process, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> out;
    // This file lists only the children forked by the given thread. For the app, or
    // dbus-run-session, that is its main thread.
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; in >> child;)
        out.push_back(child);
    return out;
}

bool is_zombie(pid_t pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name sits in parentheses and may itself hold ')' or spaces, so the state letter
    // is found after the last ')'.
    auto state_at = stat.rfind(')');
    return state_at != std::string::npos && stat.compare(state_at, 3, ") Z") == 0;
}

// An ended process that was adopted by the test is reaped here.
bool alive(pid_t pid)
{
    // waitpid succeeds only for the test's own or adopted children, and reaps them. For any other
    // process, a process that still exists but is a zombie counts as ended.
    if (::waitpid(pid, nullptr, WNOHANG) == pid)
        return false;
    return ::kill(pid, 0) == 0 && !is_zombie(pid);
}

// Ends a process that is not our own child (so we cannot reap it) by its id.
void end_foreign(pid_t pid)
{
    // Gives SIGTERM 3 s, then sends SIGKILL without waiting, since only the process's parent can
    // reap it.
    if (pid <= 0 || !alive(pid))
        return;
    ::kill(pid, SIGTERM);
    if (!poll_until(3s, [&] { return !alive(pid); }))
        ::kill(pid, SIGKILL);
}

} // namespace

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<std::string> end_leftover_processes()
{
    std::vector<std::string> ended;
    std::error_code error;
    // Children are listed under the thread that forked them, so every thread of the test is
    // searched.
    for (fs::directory_iterator task("/proc/self/task", error), end; !error && task != end; task.increment(error)) {
        std::istringstream in(read_text(task->path() / "children"));
        for (pid_t pid; in >> pid;) {
            // An adopted orphan that has already ended only waits to be reaped.
            if (is_zombie(pid)) {
                ::waitpid(pid, nullptr, 0);
                continue;
            }
            std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            ::kill(pid, SIGTERM);
            // Each child gets 3 s after SIGTERM, polled every 20 ms. After that it is killed and
            // waited for, so no zombie is left behind.
            if (!poll_until(3s, [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 20ms)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            // Reported as "<pid> <command name>".
            ended.push_back(std::to_string(pid) + " " + name);
        }
    }
    // Orphans that ended by themselves after they were adopted.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return ended;
}

std::vector<std::string> environment_with(const EnvChanges& changes)
{
    std::vector<std::string> out;
    // Every variable named in `changes` is dropped, whether it is set or removed there. The set
    // ones are then added back with their new values. For example, {DISPLAY: unset, HOME: "/x"}
    // removes DISPLAY and replaces HOME.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        if (!changes.contains(text.substr(0, text.find('='))))
            out.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            out.push_back(name + "=" + *value);
    return out;
}

Child::Child(const std::vector<std::string>& argv, const Options& options)
{
    // The argument and environment arrays are built before fork, because after fork only
    // async-signal-safe calls may run, and these allocate.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(options.env);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(env);
    // Looked up along the PATH the child will have.
    std::string program = argv.at(0);
    // A name that is not found is left bare. execve then fails and the child exits with 127.
    if (program.find('/') == std::string::npos) {
        if (auto found = platform::find_program(program))
            program = found->string();
    }

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // The pipes are close-on-exec, so the exec'd program keeps only the ends that dup2 places on
    // its standard descriptors, since dup2 copies drop that flag. An early return here leaves no
    // process, so started() reports the failure.
    if (options.pipe_input && ::pipe2(input, O_CLOEXEC) != 0)
        return;
    if (options.pipe_output && ::pipe2(output, O_CLOEXEC) != 0)
        return;
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out_fd = -1;
    if (options.output_file)
        out_fd = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    else if (!options.pipe_output)
        out_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Taken before fork: if the test dies before the child's prctl, the death signal never comes,
    // so the child compares its parent with this value and exits itself.
    const pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        if (options.end_with_parent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
        }
        ::dup2(options.pipe_input ? input[0] : null_in, STDIN_FILENO);
        // stdout and stderr both go to the same pipe or file.
        int out = options.pipe_output ? output[1] : out_fd;
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(program.c_str(), arg_pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    // The parent closes its copies of the ends the child uses, so the child's exit is what closes
    // the output pipe.
    if (null_in >= 0)
        ::close(null_in);
    if (out_fd >= 0)
        ::close(out_fd);
    if (options.pipe_input) {
        ::close(input[0]);
        m_input = input[1];
    }
    if (options.pipe_output) {
        ::close(output[1]);
        m_output = output[0];
    }
    // On fork failure the pipes are closed, and the process id stays unset, so started() is false.
    if (pid < 0) {
        release();
        return;
    }
    m_pid = pid;
}

Child::~Child()
{
    stop();
    release();
}

// The moved-from Child keeps no process or descriptors, so its destructor does nothing.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_input(std::exchange(other.m_input, -1))
    , m_output(std::exchange(other.m_output, -1))
    , m_status(std::exchange(other.m_status, std::nullopt))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        // The process this Child held is ended before it takes the other's, as in WindowManager's
        // assignment of a new Child.
        stop();
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_input = std::exchange(other.m_input, -1);
        m_output = std::exchange(other.m_output, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

void Child::release()
{
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
    m_input = m_output = -1;
}

bool Child::running()
{
    // Once the exit has been reaped its status is cached, because waitpid cannot report it twice.
    if (m_pid <= 0 || m_status)
        return false;
    int raw = 0;
    pid_t got = ::waitpid(m_pid, &raw, WNOHANG);
    if (got == m_pid) {
        // A signal death is stored as 128 plus the signal, so SIGTERM (15) gives 143.
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    // waitpid returns 0 while the child runs. An error, such as a child already reaped elsewhere,
    // counts as not running.
    return got == 0;
}

bool Child::write_input(const std::string& data)
{
    std::size_t done = 0;
    // Loops over partial writes and retries on EINTR. Writing to a closed or absent input gives
    // false unless `data` is empty.
    while (m_input >= 0 && done < data.size()) {
        ssize_t wrote = ::write(m_input, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return done == data.size();
}

void Child::close_input()
{
    if (m_input >= 0)
        ::close(m_input);
    m_input = -1;
}

bool Child::wait_exit(std::chrono::milliseconds timeout)
{
    // With no process there is nothing to wait for, so it counts as ended.
    if (m_pid <= 0)
        return true;
    return poll_until(timeout, [&] { return !running(); }, 20ms);
}

void Child::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0 || !running())
        return;
    ::kill(m_pid, SIGTERM);
    if (wait_exit(grace))
        return;
    ::kill(m_pid, SIGKILL);
    int raw = 0;
    // After SIGKILL the status is set to 128 + 9 = 137, without reading it back from waitpid.
    if (::waitpid(m_pid, &raw, 0) == m_pid)
        m_status = 128 + SIGKILL;
}

std::string ToolResult::describe() const
{
    if (!ran)
        return "could not be started: " + err;
    return "exit " + std::to_string(exit_code) + (out.empty() ? "" : "; stdout: " + out)
        + (err.empty() ? "" : "; stderr: " + err);
}

ToolResult run_tool(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::seconds timeout)
{
    // coreutils timeout sends SIGTERM after `timeout` seconds and SIGKILL 5 s later, exiting 124
    // on a time-out.
    std::vector<std::string> args {"--kill-after=5", std::to_string(timeout.count())};
    platform::ProcessOptions options;
    bool removes = false;
    for (const auto& [name, value] : env) {
        if (value)
            options.extra_env.emplace_back(name, *value);
        else
            removes = true;
    }
    // Removals go through "env -u NAME" ahead of the command. For example, {A: "1", B: unset} with
    // argv {"sox", ...} runs "timeout --kill-after=5 60 env -u B sox ..." with A=1 in extra_env.
    if (removes) {
        args.push_back("env");
        for (const auto& [name, value] : env)
            if (!value)
                args.insert(args.end(), {"-u", name});
    }
    args.insert(args.end(), argv.begin(), argv.end());
    ToolResult result;
    auto ran = platform::run_process("timeout", args, options);
    if (!ran) {
        result.err = ran.error();
        return result;
    }
    result.ran = true;
    // A signal death is reported as 128 plus the signal, in the same way as Child::running.
    result.exit_code = ran->success() ? 0 : (ran->exit_code >= 0 ? ran->exit_code : 128 + ran->signal);
    result.out = ran->stdout_data;
    result.err = ran->stderr_data;
    return result;
}

VirtualDisplay::VirtualDisplay(const fs::path& log_file)
{
    for (int attempt = 0; attempt < 30 && m_number < 0; ++attempt) {
        // Display numbers fall in 300 to 899 and depend on the process id, so parallel runs mostly
        // pick different numbers. For pid 1000 the first try is 300 + 7000 % 600 = 700, and the
        // next is 713.
        int number = 300 + (static_cast<int>(::getpid()) * 7 + attempt * 13) % 600;
        const fs::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // An existing lock or socket means the number is in use, so it is skipped without starting
        // a server.
        if (fs::exists(lock) || fs::exists(socket))
            continue;
        Child server({"Xvfb", ":" + std::to_string(number), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                     {.env = {}, .output_file = log_file});
        if (!server.started()) {
            m_failure = "Xvfb could not be started";
            return;
        }
        // Another server may have taken the number meanwhile: Xvfb then ends.
        bool up = poll_until(30s, [&] { return fs::exists(socket) || !server.running(); });
        // The server has to be up and still running. One that ended lost the number, and the loop
        // tries the next.
        if (up && server.running()) {
            m_server = std::move(server);
            m_number = number;
            return;
        }
        // Only the last attempt's failure is kept. The log shown is the shared log_file.
        m_failure = "Xvfb :" + std::to_string(number) + " did not start: " + read_text(log_file);
    }
    if (m_failure.empty())
        m_failure = "no free display number";
}

WindowManager::WindowManager(const EnvChanges& env, const fs::path& log_file)
{
    m_manager = Child({"openbox", "--sm-disable"}, {.env = env, .output_file = log_file});
    if (!m_manager.started()) {
        m_failure = "openbox could not be started";
        return;
    }
    // Up once it has named itself on the root window.
    bool up = poll_until(30s, [&] {
        // The check stops early when openbox has ended, and the result is then judged by running()
        // below.
        return !m_manager.running()
            || run_tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env, 10s).out.find("window id") != std::string::npos;
    });
    if (!up || !m_manager.running())
        m_failure = "openbox did not start: " + read_text(log_file);
}

SessionBus::SessionBus(const fs::path& work_dir, const EnvChanges& env)
{
    const fs::path address_file = work_dir / "bus-address";
    // Removing a stale address file keeps an earlier run's address from being read.
    fs::remove(address_file);
    EnvChanges changes = env;
    // The bus address is removed, so nothing reaches an outer session bus.
    changes["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    // The shell writes the bus address through a .part file and a rename, so the file never holds
    // half an address. cat then waits on the input pipe and keeps the session alive until that
    // pipe closes.
    m_runner = Child({"dbus-run-session", "--", "/bin/sh", "-c",
                      "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1.part\" && mv \"$1.part\" \"$1\"; exec cat",
                      "bus-holder", address_file.string()},
                     // Should the test die, the pipe closes and the bus ends
                     // in order, its daemon included.
                     {.env = changes,
                      .output_file = work_dir / "dbus-run-session.log",
                      .pipe_input = true,
                      .end_with_parent = false});
    if (!m_runner.started()) {
        m_failure = "dbus-run-session could not be started";
        return;
    }
    bool written = poll_until(30s, [&] { return fs::exists(address_file) || !m_runner.running(); });
    std::string text = written ? read_text(address_file) : "";
    // The address needs its trailing newline, which shows that the write completed, and at least
    // one character before it.
    if (text.empty() || text.back() != '\n' || text.size() < 2) {
        m_failure = "the session bus did not start: " + read_text(work_dir / "dbus-run-session.log");
        return;
    }
    text.pop_back();
    m_address = text;
}

SessionBus::~SessionBus()
{
    if (!m_runner.started())
        return;
    // What runs under dbus-run-session now: the waiting shell and the daemon.
    std::vector<pid_t> children = children_of(m_runner.pid());
    // Closing the pipe gives cat end of file, so the shell ends and dbus-run-session stops its
    // daemon.
    m_runner.close_input();
    if (m_runner.wait_exit(10s))
        return;
    // The session did not end within 10 s, so each child is ended by its id before the runner
    // itself.
    for (pid_t child : children)
        end_foreign(child);
    m_runner.stop();
}

VirtualMicrophone::VirtualMicrophone(const fs::path& home, const EnvChanges& env)
{
    // A short folder of its own: a socket path must stay under 108 bytes.
    char pattern[] = "/tmp/lirra-e2e-pulse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        m_failure = "cannot create the PulseAudio runtime folder";
        return;
    }
    m_runtime_dir = pattern;
    const fs::path socket = m_runtime_dir / "native";
    const fs::path script = m_runtime_dir / "virtual-mic.pa";
    // The null sink vmic receives whatever is played into it, and its monitor is remapped as the
    // source mic. Audio played to vmic is therefore what the default microphone records.
    write_text(script, "load-module module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1\n"
                       "load-module module-null-sink sink_name=vmic format=s16le rate=48000 channels=1\n"
                       "load-module module-remap-source master=vmic.monitor source_name=mic\n"
                       // The output the app mutes: not vmic, which must stay
                       // audible to feed the microphone.
                       "load-module module-null-sink sink_name=speakers\n"
                       "set-default-source mic\n"
                       "set-default-sink speakers\n");
    // With autospawn off, a client that cannot reach this server fails instead of starting its
    // own.
    write_text(m_runtime_dir / "client.conf", "autospawn = no\n");

    EnvChanges changes = env;
    changes["XDG_RUNTIME_DIR"] = m_runtime_dir.string();
    changes["HOME"] = home.string();
    changes["DISPLAY"] = std::nullopt;
    // -n skips the default configuration, so only the modules in the script are loaded.
    m_server = Child({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                      "--use-pid-file=no", "-n", "-F", script.string()},
                     {.env = changes, .output_file = m_runtime_dir / "server.log"});
    if (!m_server.started()) {
        m_failure = "pulseaudio could not be started";
        return;
    }
    std::string last;
    // Ready once the socket exists and pactl reports mic as the default source. A server that has
    // ended stops the wait early, and running() below rejects it.
    bool up = poll_until(60s, [&] {
        if (!m_server.running())
            return true;
        if (!fs::exists(socket))
            return false;
        auto info = run_tool({"pactl", "info"}, client_env(), 10s);
        last = info.out + info.err;
        return info.ok() && info.out.find("Default Source: mic") != std::string::npos;
    }, 100ms);
    if (!up || !m_server.running())
        m_failure = "the PulseAudio server was not ready; pactl said: " + last + "\nserver log:\n" + log();
}

VirtualMicrophone::~VirtualMicrophone()
{
    m_server.stop();
    std::error_code ignored;
    if (!m_runtime_dir.empty())
        fs::remove_all(m_runtime_dir, ignored);
}

EnvChanges VirtualMicrophone::client_env() const
{
    // Points every client at this server's socket and client.conf, which is needed by pactl here
    // and by the app.
    return {{"PULSE_SERVER", "unix:" + (m_runtime_dir / "native").string()},
            {"PULSE_CLIENTCONFIG", (m_runtime_dir / "client.conf").string()}};
}

std::optional<bool> VirtualMicrophone::default_sink_muted() const
{
    auto asked = run_tool({"pactl", "get-sink-mute", "@DEFAULT_SINK@"}, client_env(), 10s);
    if (!asked.ok())
        return std::nullopt;
    // Any output that holds neither answer, or a failed pactl, gives no value.
    if (asked.out.find("Mute: yes") != std::string::npos)
        return true;
    if (asked.out.find("Mute: no") != std::string::npos)
        return false;
    return std::nullopt;
}

std::string VirtualMicrophone::log() const { return read_text(m_runtime_dir / "server.log"); }

AppProcess::AppProcess(const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& log_file)
    : m_child(argv, {.env = env, .output_file = std::nullopt, .pipe_output = true})
{
    // The reader thread starts only when the app did, so stop() joins it only if it exists.
    if (m_child.started())
        m_reader = std::thread([this, log_file] { read_output(m_child.output_fd(), log_file); });
}

AppProcess::~AppProcess() { stop(); }

void AppProcess::read_output(int fd, fs::path log_file)
{
    // The log is truncated at start and flushed after each chunk, so it holds everything read so
    // far even if the test dies.
    std::ofstream log(log_file, std::ios::binary | std::ios::trunc);
    std::string pending;
    char buffer[4096];
    // The app's own helper processes (the web views') hold the pipe too:
    // once the app is gone, give them a moment, then stop reading.
    std::optional<Clock::time_point> app_gone;
    for (;;) {
        pollfd entry {fd, POLLIN, 0};
        // A 100 ms poll lets the loop notice m_stopping while the pipe stays quiet.
        int ready = ::poll(&entry, 1, 100);
        if (ready > 0) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            log.write(buffer, got);
            log.flush();
            // Every line of a chunk is stamped with the time the chunk arrived.
            const auto now = Clock::now();
            pending.append(buffer, static_cast<std::size_t>(got));
            std::lock_guard lock(m_mutex);
            // Complete lines are moved out of `pending`, and a partial line waits for the next
            // chunk. "ab\ncd" adds "ab" and keeps "cd".
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                m_lines.push_back({now, pending.substr(0, end)});
                pending.erase(0, end + 1);
            }
            m_changed.notify_all();
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping && !app_gone)
                app_gone = Clock::now();
        }
        // Once stopping is seen, reading goes on for 3 s more, because the helpers hold the pipe
        // open, so no end of file comes.
        if (app_gone && Clock::now() - *app_gone > 3s)
            break;
    }
    std::lock_guard lock(m_mutex);
    // Text left without a final newline becomes the last line.
    if (!pending.empty())
        m_lines.push_back({Clock::now(), pending});
    m_changed.notify_all();
}

std::vector<OutputLine> AppProcess::lines() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can read it while the reader thread keeps adding lines.
    return m_lines;
}

std::string AppProcess::output() const
{
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const auto& line : m_lines)
        text += line.text + "\n";
    return text;
}

std::size_t AppProcess::line_count() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

OutputLine AppProcess::line(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return m_lines.at(index);
}

// Matches `text` anywhere in a line, from index `from` on, without waiting.
std::optional<std::size_t> AppProcess::find_line(const std::string& text, std::size_t from) const
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = from; i < m_lines.size(); ++i)
        if (m_lines[i].text.find(text) != std::string::npos)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> AppProcess::wait_for_line(const std::string& text, std::size_t from,
                                                     std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    // `next` keeps its place across wakeups, so lines already checked are not scanned again.
    for (std::size_t next = from;;) {
        for (; next < m_lines.size(); ++next)
            if (m_lines[next].text.find(text) != std::string::npos)
                return next;
        // Each notify wakes this wait. On a time-out, lines that came in just before it get one
        // last scan.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; next < m_lines.size(); ++next)
                if (m_lines[next].text.find(text) != std::string::npos)
                    return next;
            return std::nullopt;
        }
    }
}

void AppProcess::stop()
{
    if (!m_child.started())
        return;
    // The web views' helper processes, which the app started: they end with
    // it, and are ended here by their ids when they do not.
    std::vector<pid_t> helpers;
    // Helpers are read before the app ends, because they are reparented afterwards and no longer
    // listed as its children.
    if (m_child.running())
        helpers = children_of(m_child.pid());
    m_child.stop();
    for (pid_t helper : helpers)
        if (!poll_until(3s, [&] { return !alive(helper); }))
            end_foreign(helper);
    {
        std::lock_guard lock(m_mutex);
        // Set only after the app has been stopped, so the reader still collects the app's last
        // output before its 3 s countdown starts.
        m_stopping = true;
    }
    // Joined here, and not again on a second call, since a joined thread is no longer joinable.
    if (m_reader.joinable())
        m_reader.join();
}

} // namespace e2e
