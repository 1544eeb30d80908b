/*
 * Starts the processes of a private desktop for tests: an Xvfb server that reports its display
 * number through a pipe on descriptor 3, an openbox window manager judged up by polling xprop on
 * the root window, and a session bus from dbus-run-session whose address a child shell writes to a
 * file. Each constructor records a failure text instead of throwing, so callers check ready() or
 * failure() before use. SessionBus ends its bus by closing the pipe its shell waits on, and ends
 * processes by id only when that takes longer than 10 s.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "support/stream_reader.h"
#include "support/test_env.h"

namespace test_env {

namespace {

// Xvfb writes its display number on this descriptor once it accepts clients.
std::optional<int> read_display_number(int fd, std::chrono::milliseconds timeout)
{
    std::string answer;
    const auto deadline = Clock::now() + timeout;
    // Reads in 100 ms slices until a whole line arrives, the deadline passes or the read reports
    // End, which happens when every write end has closed, as when Xvfb exits without reporting.
    while (answer.find('\n') == std::string::npos && Clock::now() < deadline)
        if (read_some(fd, answer, 100ms) == ReadState::End)
            break;
    // Only a newline-terminated answer counts; digits read before the deadline without a newline
    // are discarded. For "99\n", stoi stops at the newline and gives 99.
    if (answer.find('\n') == std::string::npos)
        return std::nullopt;
    return std::stoi(answer);
}

} // namespace

VirtualDisplay::VirtualDisplay(const DisplayOptions& options)
{
    int ready[2];
    // O_CLOEXEC keeps both ends out of unrelated children; the write end reaches Xvfb only as
    // descriptor_3, matching "-displayfd 3" below.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_failure = "no pipe for Xvfb's display number";
        return;
    }
    std::vector<std::string> args{"Xvfb"};
    // Without a number, Xvfb picks a free display itself and reports it through -displayfd.
    if (options.number)
        args.push_back(":" + std::to_string(*options.number));
    args.insert(args.end(), {"-screen", "0", "1280x800x24", "-nolisten", "tcp", "-displayfd", "3"});
    args.insert(args.end(), options.xvfb_args.begin(), options.xvfb_args.end());
    m_server =
        Child(args, {.env = {}, .output_file = options.log_file.value_or("/dev/null"), .descriptor_3 = ready[1]});
    ::close(ready[1]);
    // Our copy of the write end is already closed here, so if Xvfb dies the read sees end of file
    // at once instead of waiting out 30 s.
    if (m_server.started())
        m_number = read_display_number(ready[0], 30s);
    ::close(ready[0]);
    // A process that never launched is told apart from one that launched but reported no number;
    // only the latter adds Xvfb's log, and only when a log file was asked for.
    if (!m_server.started())
        m_failure = "Xvfb could not be started";
    else if (!m_number)
        m_failure = "Xvfb did not start" + (options.log_file ? ": " + read_text(*options.log_file) : std::string());
}

int VirtualDisplay::unused_number()
{
    // Mixing the pid into the seed makes parallel test processes unlikely to try the same numbers
    // in the same order.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::random_device{}()));
    std::uniform_int_distribution<int> pick(600, 990);
    for (;;) {
        const std::string n = std::to_string(pick(random));
        // A number counts as free when neither its X socket nor its lock file exists; this is a
        // check at one moment, not a reservation.
        if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock"))
            return std::stoi(n);
    }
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
        // Ends the poll early once openbox has exited, so the check after the poll can tell an
        // exit from a timeout.
        return !m_manager.running()
               || run_tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env, 10s).out.find("window id")
                      != std::string::npos;
    });
    if (!up || !m_manager.running())
        m_failure = "openbox did not start: " + read_text(log_file);
}

SessionBus::SessionBus(const fs::path& work_dir, const EnvChanges& env)
{
    const fs::path address_file = work_dir / "bus-address";
    // A file left from an earlier run would be taken as readiness by the poll below.
    fs::remove(address_file);
    EnvChanges changes = env;
    // The inherited address is unset, so the shell prints the address dbus-run-session gives it
    // rather than one from outside.
    changes["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    // The shell writes to a .part file and renames it so the file only ever appears complete, then
    // exec cat keeps it alive reading our pipe; "bus-holder" becomes $0 and the address file $1.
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
    // Needs at least one character plus the trailing newline that marks a finished write, so "\n"
    // alone is a failure.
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
    // Closing the pipe gives cat end of input; it exits, and dbus-run-session then ends the daemon
    // and exits itself.
    m_runner.close_input();
    if (m_runner.wait_exit(10s))
        return;
    // Reached only when the orderly exit takes over 10 s; the pids were listed before the pipe
    // closed, while both children still ran.
    for (pid_t child : children)
        end_foreign(child);
    m_runner.stop();
}

} // namespace test_env
