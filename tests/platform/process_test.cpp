/*
 * Runs real programs through run_process and checks what comes back: stdout and stderr kept apart,
 * the exit code and its text, the error when a program cannot start, PATH looked up on each call,
 * a per-child environment and working folder, and large pipes in both directions. Each test builds
 * a TempEnvironment first, and add_program makes a shell-script program that run_process then
 * finds by name.
 */
#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/test_env.h"

namespace {

using platform::run_process;
using test_env::TempEnvironment;

TEST(Process, CapturesOutputStatusAndInput)
{
    TempEnvironment env;
    env.add_program("echoer", "cat; echo \"args:$1|$2\"; echo oops >&2; exit 3");
    platform::ProcessOptions options;
    options.stdin_data = "from stdin\n";
    // The first argument contains a space and the second is empty, yet both arrive as separate
    // arguments, as the expected "args:one two|" shows.
    auto run = run_process("echoer", {"one two", ""}, options);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->stdout_data, "from stdin\nargs:one two|\n");
    EXPECT_EQ(run->stderr_data, "oops\n");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->success());
    EXPECT_EQ(run->status_text(), "exit status: 3");
}

TEST(Process, ProgramThatCannotBeStartedIsAnError)
{
    TempEnvironment env;
    auto missing = run_process("lirra-no-such-program", {});
    ASSERT_FALSE(missing);
    // The error is the system's message followed by the errno number in parentheses.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    test_env::write_text(env.bin() / "not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(run_process("not-executable", {})) << "a file without the execute bit is not a program";
}

TEST(Process, LooksUpThePathAtCallTime)
{
    TempEnvironment env;
    std::filesystem::create_directories(env.root() / "later");
    test_env::write_text(env.root() / "later/late-tool", "#!/bin/sh\necho late\n");
    std::filesystem::permissions(env.root() / "later/late-tool", std::filesystem::perms::owner_all);
    // Before PATH names the later folder the tool is not found; right after setenv the next call
    // finds it.
    EXPECT_FALSE(run_process("late-tool", {}));
    ::setenv("PATH", (env.root() / "later").c_str(), 1);
    auto run = run_process("late-tool", {});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->stdout_data, "late\n");
}

TEST(Process, EnvironmentAndWorkingFolderApplyToTheChildOnly)
{
    TempEnvironment env;
    env.add_program("show", "pwd; echo \"$LIRRA_CHILD_ONLY\"");
    platform::ProcessOptions options;
    options.working_dir = env.home();
    options.extra_env = {{"LIRRA_CHILD_ONLY", "yes"}};
    auto run = run_process("show", {}, options);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->stdout_data, env.home().string() + "\nyes\n");
    // extra_env must not leak into the test process's own environment.
    EXPECT_EQ(std::getenv("LIRRA_CHILD_ONLY"), nullptr);
}

TEST(Process, LargeOutputAndInputDoNotDeadlock)
{
    TempEnvironment env;
    // 4 << 20 is 4 MiB, more than a pipe buffer holds, so input and output have to be moved at the
    // same time.
    std::string input(4 << 20, 'x');
    platform::ProcessOptions options;
    options.stdin_data = input;
    auto run = run_process("cat", {}, options);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->stdout_data.size(), input.size());
}

TEST(Process, ChildThatIgnoresItsInputDoesNotHurtTheCaller)
{
    TempEnvironment env;
    platform::ProcessOptions options;
    options.stdin_data = std::string(1 << 20, 'x');
    // true exits without reading its 1 MiB of input, so the input pipe is closed on the caller;
    // the run must still succeed.
    auto run = run_process("true", {}, options);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->success());
}

} // namespace
