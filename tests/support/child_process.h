#pragma once
// Children of a test: the one place the tests start processes. A child is
// started with fork/exec (or forked to run a function of ours), its
// descriptors are pipes or files, and it is ended by its id when its object
// goes (also when the test fails or throws); should the test process itself
// die, it gets SIGKILL. A child that cannot be started leaves no descriptor
// or process behind.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace test_env {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Variables to set (a value) or remove (nothing) in a child's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Calls `ready` every `step` until it holds or `timeout` has passed.
template <class Ready>
bool poll_until(std::chrono::milliseconds timeout, Ready ready, std::chrono::milliseconds step = 50ms)
{
    const auto deadline = Clock::now() + timeout;
    while (!ready()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

class Child {
public:
    struct Options {
        EnvChanges env{};
        // Standard output and error go to this file (appended), or to a pipe
        // handed back by output_fd() when `pipe_output` is set.
        std::optional<fs::path> output_file{};
        bool pipe_output = false;
        // Standard error to a pipe of its own (error_fd()) instead of beside
        // standard output.
        bool pipe_error = false;
        // Standard input is a pipe kept by the object; closing it (close_input)
        // is how some children are told to end.
        bool pipe_input = false;
        // The child is killed when the test process dies. Off for a child
        // that must end on its own terms (it then watches its input pipe).
        bool end_with_parent = true;
        // The child leads a process group of its own, so that stop() and
        // kill_now() also reach what it starts.
        bool own_group = false;
        // A descriptor of ours that the child gets as its descriptor 3.
        int descriptor_3 = -1;
        std::optional<fs::path> working_dir{};
    };

    Child() = default;
    // Runs `argv` (its program looked up along the child's PATH).
    Child(const std::vector<std::string>& argv, const Options& options);
    // Runs `body` in a forked copy of this process, which ends with the
    // status `body` returns; `options.env` does not apply.
    static Child forked(const std::function<int()>& body, const Options& options);
    static Child forked(const std::function<int()>& body);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    bool started() const { return m_pid > 0; }
    // Why the child could not be started.
    const std::string& failure() const { return m_failure; }
    pid_t pid() const { return m_pid; }
    // True while the child has not ended (reaps it when it has).
    bool running();
    std::optional<int> exit_status() const { return m_status; }
    int output_fd() const { return m_output; }
    int error_fd() const { return m_error; }
    int input_fd() const { return m_input; }
    bool write_input(const std::string& data);
    void close_input();
    // Hands the output (or error) pipe over to the caller, who closes it.
    int take_output() { return std::exchange(m_output, -1); }
    int take_error() { return std::exchange(m_error, -1); }
    // Waits for the child to end by itself.
    bool wait_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`; reaps the child.
    void stop(std::chrono::milliseconds grace = 5s);
    // SIGKILL at once, as a program that crashes; reaps the child.
    void kill_now();

private:
    struct Pipes;
    bool open_pipes(const Options& options, Pipes& pipes);
    void adopt(pid_t pid, Pipes& pipes, const Options& options);
    void signal(int number) const;
    void release();

    pid_t m_pid = -1;
    bool m_group = false;
    int m_input = -1;
    int m_output = -1;
    int m_error = -1;
    std::optional<int> m_status;
    std::string m_failure;
};

// The environment of the test process with `changes` applied.
std::vector<std::string> environment_with(const EnvChanges& changes);

// The id of a process that has ended and been reaped.
pid_t ended_process_id();

// Makes the test process the reaper of its orphaned descendants (the app's
// helper processes, a bus daemon left by its runner), so that they can be
// found and ended by end_leftover_processes.
void adopt_orphans();
// Ends every child process the test still has, by its id; their
// descriptions ("pid name").
std::vector<std::string> end_leftover_processes();

// The children of a process, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid);
// Whether a process runs (an ended one that the test adopted is reaped).
bool alive(pid_t pid);
// Ends a process that is not our own child (so we cannot reap it) by its id.
void end_foreign(pid_t pid);

// A short-lived tool run to its end: what it printed on each stream, its
// status, and whether it had to be ended for taking longer than allowed.
struct ToolResult {
    bool ran = false;
    bool timed_out = false;
    int exit_code = -1;
    std::string out;
    std::string err;
    bool ok() const { return ran && !timed_out && exit_code == 0; }
    std::string describe() const;
};
// What a tool reads on standard input, and the folder it runs in.
struct ToolInput {
    std::string stdin_data;
    std::optional<fs::path> working_dir{};
};
// Runs `argv` under `timeout`: past it, the tool and what it started get
// SIGTERM, and SIGKILL 5 s later. A tool's own background children that
// keep its output open do not hold the run up once the tool has ended.
ToolResult run_tool(const std::vector<std::string>& argv, const EnvChanges& env = {},
                    std::chrono::seconds timeout = 30s, const ToolInput& input = {});

} // namespace test_env
