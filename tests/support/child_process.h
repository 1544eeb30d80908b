#pragma once
// Children of a test: started with fork/exec, ended by their ids when their
// objects go (also when the test fails or throws); should the test process
// itself die, they get SIGKILL.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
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
        // A descriptor of ours that the child gets as its descriptor 3.
        int descriptor_3 = -1;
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
    // SIGKILL at once, as a program that crashes; reaps the child.
    void kill_now();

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

// The children of a process, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid);
// Whether a process runs (an ended one that the test adopted is reaped).
bool alive(pid_t pid);
// Ends a process that is not our own child (so we cannot reap it) by its id.
void end_foreign(pid_t pid);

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

} // namespace test_env
