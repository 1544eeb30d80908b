// The tests' own process harness: a program that cannot start leaves
// nothing open behind it, tools are run to their end with what they print
// on each stream, bounded in time, and not held up by a child of theirs.
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/stream_reader.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Counts the entries in /proc/self/fd; only the difference between two counts is used.
std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(TestHarness, AProgramThatCannotStartLeavesNoDescriptorOpen)
{
    const std::size_t before = open_descriptors();
    // Three ways to fail: an absolute path that does not exist, a name that is not on PATH, and an
    // existing file that is not executable.
    for (const char* program : {"/nonexistent/program", "lirra-no-such-program", "/etc/hostname"}) {
        SCOPED_TRACE(program);
        // All three pipes are requested, so a failed start has as many descriptors as it could
        // possibly leave behind.
        test_env::Child child({program}, {.pipe_output = true, .pipe_error = true, .pipe_input = true});
        EXPECT_FALSE(child.started());
        EXPECT_NE(child.failure().find(program), std::string::npos) << child.failure();
        EXPECT_EQ(child.output_fd(), -1);
        auto tool = test_env::run_tool({program});
        EXPECT_FALSE(tool.ran);
        EXPECT_FALSE(tool.ok());
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(TestHarness, AToolGetsItsInputAndEnvironmentAndTellsEachStreamApart)
{
    test_env::ScopedVariable removed("LIRRA_HARNESS_REMOVED", "still here");
    // The environment list sets one variable and, with nullopt, removes one that the test process
    // has, so the child sees it as unset. stdin is a single line for read.
    auto run = test_env::run_tool({"sh", "-c",
                                   "read line; echo \"$line:$LIRRA_HARNESS_SET:${LIRRA_HARNESS_REMOVED-unset}\"; "
                                   "echo oops >&2; exit 3"},
                                  {{"LIRRA_HARNESS_SET", "set"}, {"LIRRA_HARNESS_REMOVED", std::nullopt}}, 30s,
                                  {.stdin_data = "given\n", .working_dir = std::nullopt});
    ASSERT_TRUE(run.ran) << run.describe();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_FALSE(run.ok());
    EXPECT_EQ(run.out, "given:set:unset\n");
    EXPECT_EQ(run.err, "oops\n");
}

TEST(TestHarness, AToolPastItsTimeIsEnded)
{
    // A one-second limit on a 600-second sleep: the run counts as started, but it timed out and is
    // not ok.
    auto run = test_env::run_tool({"sleep", "600"}, {}, 1s);
    EXPECT_TRUE(run.ran);
    EXPECT_TRUE(run.timed_out);
    EXPECT_FALSE(run.ok());
}

// A tool that leaves a child of its own holding its output (as xclip does)
// is done when it ends.
TEST(TestHarness, AToolIsDoneWhenItEndsThoughItsChildHoldsItsOutput)
{
    // The background sleep holds the output pipe open after sh exits. sh prints the sleep's pid so
    // that the test can kill it afterwards.
    auto run = test_env::run_tool({"sh", "-c", "sleep 600 & echo $!"}, {}, 60s);
    // More than one byte means there is at least one digit before the newline, so stoi has
    // something to parse.
    if (run.out.size() > 1)
        ::kill(std::stoi(run.out), SIGKILL);
    EXPECT_TRUE(run.ok()) << run.describe();
    EXPECT_FALSE(run.timed_out);
}

TEST(TestHarness, AForkedFunctionEndsWithItsStatus)
{
    test_env::Child child = test_env::Child::forked([] { return 7; });
    ASSERT_TRUE(child.started()) << child.failure();
    ASSERT_TRUE(child.wait_exit(30s));
    EXPECT_EQ(child.exit_status(), 7);
    EXPECT_FALSE(test_env::alive(test_env::ended_process_id()));
}

TEST(TestHarness, LinesAreReadAsTheyComeAndTheLastOneUnfinished)
{
    int fds[2];
    // O_CLOEXEC keeps both ends of the pipe out of any child started in the meantime.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::pair<std::string, bool>> lines;
    {
        // The callback receives each line without its newline, together with whether a newline
        // ended it; an empty line still counts as a line.
        test_env::LineReader reader(fds[0],
                                    [&](const std::string& text, bool whole) { lines.emplace_back(text, whole); });
        const std::string text = "first\n\nthird\nunfinished";
        ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
        reader.finish();
    }
    const std::vector<std::pair<std::string, bool>> expected{
        {"first", true}, {"", true}, {"third", true}, {"unfinished", false}};
    EXPECT_EQ(lines, expected);
}

} // namespace
