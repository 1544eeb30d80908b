#pragma once
// The desktop session the real app runs in during an end-to-end run: a
// virtual X display, a session bus, a PulseAudio server with a virtual
// microphone, and the app itself. Each process is started by this test and
// ended by it, by its id, when its object goes (also when the test fails or
// throws); should the test process itself die, the children get SIGKILL.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Variables to set (a value) or remove (nothing) in a child's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// One child process, started with fork/exec from the calling thread.
class Child {
public:
    struct Options {
        EnvChanges env;
        // Standard output and error go to this file (appended), or to a pipe
        // handed back by output_fd() when `pipe_output` is set.
        std::optional<fs::path> output_file;
        bool pipe_output = false;
        // Standard input is a pipe kept by the object; closing it (close_input)
        // is how some children are told to end.
        bool pipe_input = false;
        // The child is killed when the test process dies. Off for a child
        // that must end on its own terms (it then watches its input pipe).
        bool end_with_parent = true;
    };

    Child() = default;
    Child(const std::vector<std::string>& argv, const Options& options);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // True while the child has not ended (reaps it when it has).
    bool running();
    std::optional<int> exit_status() const { return m_status; }
    int output_fd() const { return m_output; }
    bool write_input(const std::string& data);
    void close_input();
    // Waits for the child to end by itself.
    bool wait_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`; reaps the child.
    void stop(std::chrono::milliseconds grace = 5s);

private:
    void release();

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::optional<int> m_status;
};

// The environment of the test process with `changes` applied.
std::vector<std::string> environment_with(const EnvChanges& changes);

// Makes the test process the reaper of its orphaned descendants (the app's
// helper processes, a bus daemon left by its runner), so that they can be
// found and ended by end_leftover_processes.
void adopt_orphans();
// Ends every child process the test still has, by its id; their
// descriptions ("pid name").
std::vector<std::string> end_leftover_processes();

// Runs a short-lived tool to its end under `timeout` (its own `timeout`
// wrapper kills it when it hangs).
struct ToolResult {
    bool ran = false;
    int exit_code = -1;
    std::string out;
    std::string err;
    bool ok() const { return ran && exit_code == 0; }
    std::string describe() const;
};
ToolResult run_tool(const std::vector<std::string>& argv, const EnvChanges& env = {},
                    std::chrono::seconds timeout = 30s);

// Xvfb on a display number that no other server holds.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path& log_file);
    bool ready() const { return m_number >= 0; }
    std::string name() const { return ":" + std::to_string(m_number); }
    const std::string& failure() const { return m_failure; }

private:
    Child m_server;
    int m_number = -1;
    std::string m_failure;
};

// A window manager on the display (openbox), as every desktop has one: it
// gives the focus to new windows that accept it and keeps windows above.
class WindowManager {
public:
    WindowManager(const EnvChanges& env, const fs::path& log_file);
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }

private:
    Child m_manager;
    std::string m_failure;
};

// A session bus from dbus-run-session. Its child is a shell that writes the
// bus address and then waits on a pipe of ours: closing the pipe ends the
// child, and dbus-run-session then ends the bus daemon and exits.
class SessionBus {
public:
    SessionBus(const fs::path& work_dir, const EnvChanges& env);
    ~SessionBus();
    bool ready() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    const std::string& failure() const { return m_failure; }

private:
    Child m_runner;
    std::string m_address;
    std::string m_failure;
};

// PulseAudio with the virtual microphone: what is played into the sink
// `vmic` is heard on the source `mic`, the default source. The default sink
// is `speakers`, a sink of its own.
class VirtualMicrophone {
public:
    VirtualMicrophone(const fs::path& home, const EnvChanges& env);
    ~VirtualMicrophone();
    bool ready() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }
    // What clients need to reach this server (PULSE_SERVER, PULSE_CLIENTCONFIG).
    EnvChanges client_env() const;
    // The default sink's mute state as `pactl` reads it; nothing when it
    // could not be read.
    std::optional<bool> default_sink_muted() const;
    std::string log() const;

private:
    Child m_server;
    fs::path m_runtime_dir;
    std::string m_failure;
};

// One line of the app's output and when the test read it.
struct OutputLine {
    Clock::time_point time;
    std::string text;
};

// The app, its standard output and error read line by line as they come.
class AppProcess {
public:
    AppProcess(const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& log_file);
    ~AppProcess();
    bool started() const { return m_child.started(); }
    pid_t pid() const { return m_child.pid(); }
    bool running() { return m_child.running(); }
    // Waits for the app to end by itself; its exit status.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout)
    {
        m_child.wait_exit(timeout);
        return m_child.exit_status();
    }

    std::vector<OutputLine> lines() const;
    std::string output() const;
    std::size_t line_count() const;
    // The first line from index `from` on that contains `text`: its index.
    std::optional<std::size_t> wait_for_line(const std::string& text, std::size_t from,
                                             std::chrono::milliseconds timeout) const;
    std::optional<std::size_t> find_line(const std::string& text, std::size_t from) const;
    OutputLine line(std::size_t index) const;
    // Ends the app (SIGTERM, then SIGKILL) and its output reader.
    void stop();

private:
    void read_output(int fd, fs::path log_file);

    Child m_child;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<OutputLine> m_lines;
    bool m_stopping = false;
    std::thread m_reader;
};

} // namespace e2e
