// Short-lived tools run to their end, bounded in time.
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/stream_reader.h"

namespace test_env {

namespace {

// The grace a tool gets between SIGTERM and SIGKILL once its time is up.
constexpr auto kill_after = 5s;

// Feeds the tool's input as it takes it, without waiting on a full pipe.
void feed(Child& tool, const std::string& data, std::size_t& fed)
{
    if (tool.input_fd() < 0)
        return;
    if (fed < data.size()) {
        pollfd entry{tool.input_fd(), POLLOUT, 0};
        if (::poll(&entry, 1, 0) > 0) {
            const ssize_t wrote = ::write(tool.input_fd(), data.data() + fed, data.size() - fed);
            if (wrote > 0)
                fed += static_cast<std::size_t>(wrote);
            else if (wrote < 0 && errno != EINTR && errno != EAGAIN)
                fed = data.size();
        }
    }
    if (fed >= data.size())
        tool.close_input();
}

// Once the tool has ended, what it wrote is in the pipes: read it without
// waiting for an end that a child of its own may hold off.
void drain(int fd, std::string& into)
{
    while (fd >= 0 && read_some(fd, into, 0ms) == ReadState::Data) {
    }
}

} // namespace

std::string ToolResult::describe() const
{
    if (!ran)
        return "could not be started: " + err;
    return (timed_out ? "timed out" : "exit " + std::to_string(exit_code)) + (out.empty() ? "" : "; stdout: " + out)
           + (err.empty() ? "" : "; stderr: " + err);
}

ToolResult run_tool(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::seconds timeout,
                    const ToolInput& input)
{
    std::signal(SIGPIPE, SIG_IGN);
    Child tool(argv, {.env = env,
                      .pipe_output = true,
                      .pipe_error = true,
                      .pipe_input = true,
                      .own_group = true,
                      .working_dir = input.working_dir});
    ToolResult result;
    if (!tool.started()) {
        result.err = tool.failure();
        return result;
    }
    ::fcntl(tool.input_fd(), F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + timeout;
    std::size_t fed = 0;
    bool out_open = true, err_open = true;
    while (tool.running() && (out_open || err_open || Clock::now() < deadline)) {
        if (Clock::now() >= deadline) {
            result.timed_out = true;
            tool.stop(kill_after);
            break;
        }
        feed(tool, input.stdin_data, fed);
        if (out_open)
            out_open = read_some(tool.output_fd(), result.out, err_open ? 0ms : 20ms) != ReadState::End;
        if (err_open)
            err_open = read_some(tool.error_fd(), result.err, 20ms) != ReadState::End;
        if (!out_open && !err_open)
            tool.wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    drain(out_open ? tool.output_fd() : -1, result.out);
    drain(err_open ? tool.error_fd() : -1, result.err);
    result.ran = true;
    result.exit_code = tool.exit_status().value_or(-1);
    return result;
}

} // namespace test_env
