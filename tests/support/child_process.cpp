/*
 * Starts and ends the processes a test runs: a Child either execs a program found along the
 * child's PATH or forks to run a function, with its standard descriptors set to pipes, /dev/null
 * or an appended file. The constructor opens every descriptor first (open_pipes), then forks; the
 * child rearranges its descriptors in set_up_child, and adopt in the parent keeps only the
 * parent's pipe ends and reads a close-on-exec pipe to learn whether exec failed. A Child's pid,
 * status and pipes are cleared by stop and release, and moved by the move operations. The free
 * functions read /proc to find, reap and end processes that are not Child objects, such as adopted
 * orphans.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_env.h"

// Read by environment_with to copy the test process's own environment.
extern char** environ;

namespace test_env {

namespace {

// Builds the null-terminated char* array execve wants, one pointer into each string. The pointers
// are valid only while `texts` lives unchanged, so the caller keeps the strings alive for as long
// as the array is used.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The state field follows the last ')', because the command name inside the parentheses may itself
// hold ')' or spaces: in "42 (a) b) Z 1" the search from the final ')' finds "Z". A text with no
// ')' counts as not a zombie.
bool is_zombie(pid_t pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto state_at = stat.rfind(')');
    return state_at != std::string::npos && stat.compare(state_at, 3, ") Z") == 0;
}

// The descriptors a child is started with; those still held here are
// closed when the object goes, whether or not the child started.
struct Descriptors {
    int null_in = -1;
    int out_file = -1;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    // The child writes the errno of a failed execve into [1]. Both ends are close-on-exec, so a
    // successful exec closes the writer and the parent's read sees end of file.
    int exec_failed[2] = {-1, -1};

    // Fields that were handed on are set to -1 first (adopt uses std::exchange), so only
    // descriptors still held here are closed.
    ~Descriptors()
    {
        for (int fd : {null_in, out_file, input[0], input[1], output[0], output[1], error[0], error[1], exec_failed[0],
                       exec_failed[1]})
            if (fd >= 0)
                ::close(fd);
    }
};

// In the forked child: its descriptors 0, 1, 2 and 3, its group, folder and
// parent watch. Only async-signal-safe calls.
void set_up_child(const Child::Options& options, const Descriptors& fds, pid_t parent)
{
    // If the parent died between fork and prctl, the death signal would never come, so the child
    // checks the parent id and exits with 127 instead.
    if (options.end_with_parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    }
    // The new group's id is the child's pid, which signal() addresses as -m_pid.
    if (options.own_group)
        ::setpgid(0, 0);
    // dup2 clears close-on-exec on 0, 1 and 2, so those survive exec while the O_CLOEXEC originals
    // close. Without pipe_error, standard error shares standard output's descriptor.
    const int out = options.pipe_output ? fds.output[1] : fds.out_file;
    ::dup2(options.pipe_input ? fds.input[0] : fds.null_in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(options.pipe_error ? fds.error[1] : out, STDERR_FILENO);
    // dup2 of a descriptor onto itself changes nothing, close-on-exec flag included, so a
    // descriptor already numbered 3 has its flag cleared directly.
    if (options.descriptor_3 == 3)
        ::fcntl(3, F_SETFD, 0);
    else if (options.descriptor_3 >= 0)
        ::dup2(options.descriptor_3, 3);
    // This exit comes before any write to the exec-failure pipe, so the parent sees end of file
    // and treats it as a started child that exits with 127.
    if (options.working_dir && ::chdir(options.working_dir->c_str()) != 0)
        ::_exit(127);
}

// The program of `argv`, looked up along the PATH the child will have.
std::string program_of(const std::vector<std::string>& argv, const EnvChanges& env)
{
    // An empty argv throws std::out_of_range.
    const std::string& program = argv.at(0);
    if (program.find('/') != std::string::npos)
        return program;
    auto changed = env.find("PATH");
    const char* ours = std::getenv("PATH");
    // A PATH in `env` wins, and a removed one gives an empty search that finds nothing; otherwise
    // the test's own PATH, else "/usr/bin:/bin".
    std::istringstream path(changed != env.end() ? changed->second.value_or("") : (ours ? ours : "/usr/bin:/bin"));
    for (std::string folder; std::getline(path, folder, ':');) {
        // An empty entry means the current folder: "/usr/bin::/bin" searches "/usr/bin", ".",
        // "/bin".
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
            return candidate.string();
    }
    // When nothing is found the name is returned unchanged, so execve looks for it relative to the
    // child's working folder and its failure is reported through the pipe.
    return program;
}

} // namespace

// This kernel file lists only the children made by the thread whose id equals the process id.
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> out;
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; in >> child;)
        out.push_back(child);
    return out;
}

// waitpid reaps `pid` if it is our ended child. For any other process it fails, and kill(pid, 0)
// tests existence; a zombie still exists for kill, hence the stat check.
bool alive(pid_t pid)
{
    if (::waitpid(pid, nullptr, WNOHANG) == pid)
        return false;
    return ::kill(pid, 0) == 0 && !is_zombie(pid);
}

// SIGTERM, then up to 3 s polled every 50 ms, then SIGKILL with no wait, since only its own parent
// can reap it.
void end_foreign(pid_t pid)
{
    if (pid <= 0 || !alive(pid))
        return;
    ::kill(pid, SIGTERM);
    if (!poll_until(3s, [&] { return !alive(pid); }))
        ::kill(pid, SIGKILL);
}

// Orphaned descendants are then reparented to this process instead of to init, so they show in its
// children lists and can be waited for.
void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Children are listed per thread, so every thread's list is read. An iteration error ends the walk
// quietly. Each living child gets SIGTERM and is reaped while polled every 20 ms for 3 s; if still
// there, it gets SIGKILL and a blocking wait.
std::vector<std::string> end_leftover_processes()
{
    std::vector<std::string> ended;
    std::error_code error;
    for (fs::directory_iterator task("/proc/self/task", error), end; !error && task != end; task.increment(error)) {
        std::istringstream in(read_text(task->path() / "children"));
        for (pid_t pid; in >> pid;) {
            // An adopted orphan that has already ended only waits to be reaped.
            if (is_zombie(pid)) {
                ::waitpid(pid, nullptr, 0);
                continue;
            }
            // Read before the signal, since the /proc entry is gone once the process is reaped.
            std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            ::kill(pid, SIGTERM);
            if (!poll_until(
                    3s, [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 20ms)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            // For example "4321 sleep".
            ended.push_back(std::to_string(pid) + " " + name);
        }
    }
    // Orphans that ended by themselves after they were adopted.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return ended;
}

// Every entry whose name appears in `changes` is dropped, whether set or removed, and each set one
// is then appended. With {PATH: "/x", HOME: nothing}, all but PATH and HOME are copied, then
// "PATH=/x" is added. An entry without '=' is compared as a whole.
std::vector<std::string> environment_with(const EnvChanges& changes)
{
    std::vector<std::string> out;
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

// Descriptors' destructor closes whatever of a start attempt was not adopted.
struct Child::Pipes : Descriptors {};

// Pipes are opened only as asked, the exec-failure pipe always, all close-on-exec so the child
// keeps only what set_up_child duplicates. The && chain stops at the first failure, so errno is
// that call's. Descriptors already open are closed by the Pipes destructor.
bool Child::open_pipes(const Options& options, Pipes& fds)
{
    bool ok = (!options.pipe_input || ::pipe2(fds.input, O_CLOEXEC) == 0)
              && (!options.pipe_output || ::pipe2(fds.output, O_CLOEXEC) == 0)
              && (!options.pipe_error || ::pipe2(fds.error, O_CLOEXEC) == 0)
              && ::pipe2(fds.exec_failed, O_CLOEXEC) == 0;
    if (!ok) {
        m_failure = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    fds.null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!options.pipe_output) {
        // O_APPEND lets several children or runs add to one file; mode 0644 applies only when the
        // file is created, masked by the umask.
        const fs::path out = options.output_file.value_or("/dev/null");
        fds.out_file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fds.out_file < 0) {
            m_failure = "cannot open " + out.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return fds.null_in >= 0;
}

// In the parent, after the fork: keeps our ends of the pipes, closes the
// child's, and learns from the exec-failure pipe whether the program runs.
void Child::adopt(pid_t pid, Pipes& fds, const Options& options)
{
    // m_pid stays -1, so started() is false, and the Pipes destructor closes everything.
    if (pid < 0) {
        m_failure = std::string("fork: ") + std::strerror(errno);
        return;
    }
    ::close(std::exchange(fds.exec_failed[1], -1));
    int exec_errno = 0;
    ssize_t got;
    // Blocks until the child execs (read returns 0) or writes its errno and exits; an interrupted
    // read is retried.
    do
        got = ::read(fds.exec_failed[0], &exec_errno, sizeof exec_errno);
    while (got < 0 && errno == EINTR);
    // A whole errno means exec failed: the child is reaped so no zombie stays, and m_pid remains
    // -1.
    if (got == sizeof exec_errno) {
        ::waitpid(pid, nullptr, 0);
        m_failure = std::strerror(exec_errno);
        return;
    }
    // Each kept end is exchanged for -1 in `fds`, so the Pipes destructor leaves it open.
    m_pid = pid;
    m_group = options.own_group;
    if (options.pipe_input)
        m_input = std::exchange(fds.input[1], -1);
    if (options.pipe_output)
        m_output = std::exchange(fds.output[0], -1);
    if (options.pipe_error)
        m_error = std::exchange(fds.error[0], -1);
}

// All allocation (copied strings, pointer arrays, program lookup) is done before fork, so the
// child calls only set_up_child, execve, write and _exit. args is copied because pointers needs
// mutable strings. Failures are prefixed with argv[0], e.g. "nosuch: No such file or directory".
Child::Child(const std::vector<std::string>& argv, const Options& options)
{
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(options.env);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(env);
    const std::string program = program_of(argv, options.env);
    Pipes fds;
    if (!open_pipes(options, fds)) {
        m_failure = argv.at(0) + ": " + m_failure;
        return;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        set_up_child(options, fds, parent);
        ::execve(program.c_str(), arg_pointers.data(), env_pointers.data());
        const int error = errno;
        // The write's result is ignored, since the child ends at once with status 127.
        [[maybe_unused]] ssize_t told = ::write(fds.exec_failed[1], &error, sizeof error);
        ::_exit(127);
    }
    adopt(pid, fds, options);
    if (!m_failure.empty())
        m_failure = argv.at(0) + ": " + m_failure;
}

// `body`'s return value becomes the exit status through _exit, which skips atexit handlers and
// static destructors in the copy. The writer of the exec-failure pipe is closed before `body`
// runs, so the parent's read returns end of file at once. options.env is not used here.
Child Child::forked(const std::function<int()>& body, const Options& options)
{
    Child child;
    Pipes fds;
    if (!child.open_pipes(options, fds))
        return child;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        set_up_child(options, fds, parent);
        ::close(fds.exec_failed[1]);
        ::_exit(body());
    }
    child.adopt(pid, fds, options);
    return child;
}

Child Child::forked(const std::function<int()>& body) { return forked(body, Options{}); }

// The child returns 0 at once and is reaped through running() within 30 s; the returned id then
// belongs to no living process unless the kernel reuses it.
pid_t ended_process_id()
{
    Child child = Child::forked([] { return 0; });
    child.wait_exit(30s);
    return child.pid();
}

// stop ends a still-running child (SIGTERM, 5 s, SIGKILL) before release closes the pipes.
Child::~Child()
{
    stop();
    release();
}

// The moved-from object is left with pid and pipes -1 and no status, so its destructor touches
// neither the process nor the descriptors.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_input(std::exchange(other.m_input, -1)),
      m_output(std::exchange(other.m_output, -1)), m_error(std::exchange(other.m_error, -1)),
      m_status(std::exchange(other.m_status, std::nullopt)), m_failure(std::move(other.m_failure))
{
    m_group = other.m_group;
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        // The child held before the assignment is ended and its pipes closed, so it is never left
        // behind.
        stop();
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_input = std::exchange(other.m_input, -1);
        m_output = std::exchange(other.m_output, -1);
        m_error = std::exchange(other.m_error, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
        m_failure = std::move(other.m_failure);
        m_group = other.m_group;
    }
    return *this;
}

// Pipes handed out by take_output or take_error are already -1 and are left to their new owner.
void Child::release()
{
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
    if (m_error >= 0)
        ::close(m_error);
    m_input = m_output = m_error = -1;
}

bool Child::running()
{
    // Once a status is recorded, waitpid is not called again, since the reaped id could belong to
    // another process.
    if (m_pid <= 0 || m_status)
        return false;
    int raw = 0;
    pid_t got = ::waitpid(m_pid, &raw, WNOHANG);
    if (got == m_pid) {
        // Exit code as is, or 128 plus the signal: SIGTERM (15) gives 143. A failing waitpid
        // returns false without a status.
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    return got == 0;
}

// Partial writes continue from `done`, and EINTR is retried. Any other failure returns false;
// empty data returns true, and data sent to a closed input returns false.
bool Child::write_input(const std::string& data)
{
    std::size_t done = 0;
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

// No child counts as ended. running() is polled every 20 ms, so the status is recorded on the way.
bool Child::wait_exit(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return true;
    return poll_until(
        timeout, [&] { return !running(); }, 20ms);
}

void Child::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0 || !running())
        return;
    // Reaches the child's group too when it has one.
    signal(SIGTERM);
    if (!wait_exit(grace))
        kill_now();
}

// The child, and with a group of its own what it started.
void Child::signal(int number) const
{
    // The direct kill reaches the child even when no group with its id exists.
    if (m_group)
        ::kill(-m_pid, number);
    ::kill(m_pid, number);
}

void Child::kill_now()
{
    if (m_pid <= 0 || !running())
        return;
    signal(SIGKILL);
    int raw = 0;
    // The status is set to 128 + SIGKILL (137) rather than decoded from `raw`.
    if (::waitpid(m_pid, &raw, 0) == m_pid)
        m_status = 128 + SIGKILL;
}

} // namespace test_env
