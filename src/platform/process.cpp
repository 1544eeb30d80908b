/*
 * Runs external programs with posix_spawn. run_process waits for the program, feeding it input and
 * collecting both output streams, while start_process detaches it with its streams on /dev/null.
 * Both resolve the program with find_program, and spawn builds argv and an environment merged from
 * the parent's and the options' extra entries. run_process puts three O_CLOEXEC pipes on the
 * child's standard descriptors and closes the child's ends in the parent. It then runs exchange
 * until all three are closed, and finally reaps the child and records its exit code or signal.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/utilities/os_error.h"

extern char** environ;

namespace platform {

namespace {

// Owns both ends of one pipe; the destructor closes whichever ends still hold a descriptor, so
// every early return leaks nothing, and ends handed away are set to -1 first.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    bool open()
    {
        int fds[2];
        // O_CLOEXEC keeps these descriptors out of the child; only the dup2 copies onto 0, 1 and 2
        // survive the exec, since dup2 clears the flag on the copy.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read_end = fds[0];
        write_end = fds[1];
        return true;
    }
    // Resetting to -1 makes a second close of the same variable a no-op.
    static void close_fd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ~Pipe()
    {
        close_fd(read_end);
        close_fd(write_end);
    }
};

std::vector<std::string> child_environment(const ProcessOptions& options)
{
    std::vector<std::string> entries;
    // A parent entry is kept unless extra_env has the same name, so PATH=/bin with {"PATH",
    // "/opt"} is dropped and "PATH=/opt" is appended after the inherited entries.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // An entry without '=' makes find return npos, so the whole text is its name.
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [extra_name, value] : options.extra_env)
            replaced = replaced || extra_name == name;
        if (!replaced)
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : options.extra_env)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into `texts`, which must stay alive and unchanged until the spawn; the
// trailing null ends the argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts `executable` as `program` with `args` and the options' environment,
// its descriptors set up by `actions`.
std::expected<pid_t, std::string> spawn(const std::filesystem::path& executable, std::string_view program,
                                        const std::vector<std::string>& args, const ProcessOptions& options,
                                        const posix_spawn_file_actions_t& actions)
{
    // argv[0] is the program as the caller wrote it, not the resolved path.
    std::vector<std::string> argv_texts{std::string(program)};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = child_environment(options);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno.
    if (int error = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data()); error != 0)
        return std::unexpected(os_error_text(error));
    return pid;
}

// Feeds stdin and drains stdout/stderr together, so a child that writes a lot
// before reading never deadlocks against us.
void exchange(int stdin_fd, std::string_view input, int stdout_fd, int stderr_fd, ProcessOutput& output)
{
    std::size_t written = 0;
    // With no input, standard input is closed at once, so the child reads end of file.
    if (input.empty())
        Pipe::close_fd(stdin_fd);
    else // poll only promises room for some bytes: a blocking write of the rest could deadlock
        ::fcntl(stdin_fd, F_SETFL, ::fcntl(stdin_fd, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    // Each stream is set to -1 when it closes, which drops it from the poll set; the loop ends
    // when all three are gone.
    while (stdout_fd >= 0 || stderr_fd >= 0 || stdin_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        auto add = [&](int fd, short events) {
            if (fd >= 0)
                fds[count++] = {fd, events, 0};
        };
        add(stdin_fd, POLLOUT);
        add(stdout_fd, POLLIN);
        add(stderr_fd, POLLIN);
        // A poll failure other than EINTR ends the exchange; output keeps what was read so far.
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < count; ++k) {
            // revents also reports POLLHUP and POLLERR, so a closed pipe wakes the loop, and the
            // read or write below then closes it.
            if (fds[k].revents == 0)
                continue;
            int fd = fds[k].fd;
            if (fd == stdin_fd) {
                ssize_t n = ::write(fd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                // A hard write error, such as EPIPE after the child closed its input, counts as
                // everything written, so stdin is closed and the rest of the input is dropped.
                if (n < 0 && errno != EINTR && errno != EAGAIN)
                    written = input.size();
                if (written >= input.size())
                    Pipe::close_fd(stdin_fd);
                continue;
            }
            // The read ends stay blocking, but this read follows a readiness report, and a result
            // of 0 means end of file.
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (fd == stdout_fd ? output.stdout_data : output.stderr_data).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The caller's variable is closed, not the local copy `fd`, so the loop sees the
                // -1.
                Pipe::close_fd(fd == stdout_fd ? stdout_fd : stderr_fd);
            }
        }
    }
    // Closes whatever is still open after a poll failure.
    Pipe::close_fd(stdin_fd);
    Pipe::close_fd(stdout_fd);
    Pipe::close_fd(stderr_fd);
}

} // namespace

std::string ProcessOutput::status_text() const
{
    // When a signal ended the child, exit_code stays -1 and the signal is reported.
    if (signal != 0)
        return "signal: " + std::to_string(signal);
    return "exit status: " + std::to_string(exit_code);
}

std::optional<std::filesystem::path> find_program(std::string_view program)
{
    if (program.empty())
        return std::nullopt;
    // A name with a slash is used as given, without any check; a missing file is reported by the
    // spawn.
    if (program.find('/') != std::string_view::npos)
        return std::filesystem::path(program);
    const char* path_value = std::getenv("PATH");
    // An unset PATH becomes one empty folder, which means ".", and so does each empty entry:
    // "/usr/bin::/bin" searches /usr/bin, ./ and then /bin.
    std::string_view search = path_value != nullptr ? path_value : "";
    while (true) {
        std::size_t colon = search.find(':');
        std::string_view folder = search.substr(0, colon);
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
        // The first candidate that is executable and not a directory wins.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        search.remove_prefix(colon + 1);
    }
}

std::expected<ProcessOutput, std::string> run_process(std::string_view program, const std::vector<std::string>& args,
                                                      const ProcessOptions& options)
{
    // A child that exits before reading all of its input must not kill us.
    static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;

    auto executable = find_program(program);
    if (!executable)
        return std::unexpected(os_error_text(ENOENT));

    Pipe in, out, err;
    // A failed pipe leaves errno set, and the destructors close the pipes that did open.
    if (!in.open() || !out.open() || !err.open())
        return std::unexpected(os_error_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the child's ends are copied onto 0, 1 and 2; the originals close at exec
    // because of O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
    if (options.working_dir)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());

    auto spawned = spawn(*executable, program, args, options, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return std::unexpected(spawned.error());
    const pid_t pid = *spawned;

    // The parent closes the child's ends so that end of file can reach each side; with
    // out.write_end still open here, reading stdout would never end.
    Pipe::close_fd(in.read_end);
    Pipe::close_fd(out.write_end);
    Pipe::close_fd(err.write_end);

    ProcessOutput output;
    std::string_view input = options.stdin_data ? std::string_view(*options.stdin_data) : std::string_view();
    // std::exchange hands each descriptor to exchange and leaves -1 in the Pipe, so the
    // destructors do not close them a second time.
    exchange(std::exchange(in.write_end, -1), input, std::exchange(out.read_end, -1), std::exchange(err.read_end, -1),
             output);

    int status = 0;
    // The wait is retried while a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        output.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        output.signal = WTERMSIG(status);
    }
    return output;
}

std::expected<void, std::string> start_process(std::string_view program, const std::vector<std::string>& args)
{
    auto executable = find_program(program);
    if (!executable)
        return std::unexpected(os_error_text(ENOENT));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three streams go to /dev/null, so the child never shares the parent's terminal or pipes.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Empty options: the parent's environment unchanged and no change of working folder.
    auto spawned = spawn(*executable, program, args, {}, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return std::unexpected(spawned.error());
    const pid_t pid = *spawned;
    // The detached thread blocks until the child ends and reaps it, so no zombie remains; the
    // thread then ends.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace platform
