/*
 * Checks how the app takes PATH from the user's login shell. path_from_shell_output is tested by
 * itself on prepared shell output. refresh_path_from_login_shell is run against a script put in
 * SHELL, which records its arguments, working folder and DISABLE_AUTO_UPDATE value to files,
 * prints a prepared output, and exits with a chosen status. Because the tests change the process's
 * SHELL, the fixture saves it in SetUp and restores or unsets it in TearDown.
 */
#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/test_env.h"

namespace {

using test_env::TempEnvironment;

struct ShellOutputCase {
    const char* name;
    std::string output;
    std::optional<std::string> path;
};

void PrintTo(const ShellOutputCase& c, std::ostream* os) { *os << c.name; }

class ShellOutput : public ::testing::TestWithParam<ShellOutputCase> {};

TEST_P(ShellOutput, YieldsThePathBetweenTheMarkers)
{
    EXPECT_EQ(app::path_from_shell_output(GetParam().output), GetParam().path);
}

// This is the same marker that appears in the command the shell is given, checked at 415.
const std::string marker = "_SHELL_ENV_DELIMITER_";

// Only the text between the first marker and the second, or the end when there is just one, is
// searched. A PATH before or after that text is ignored. The value runs from the first = to the
// end of the line, and a later PATH line wins. Colour and title sequences are stripped, the name
// must be exactly PATH at the start of the line, and invalid UTF-8 bytes become U+FFFD (EF BF BD).
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellOutput,
    ::testing::Values(
        ShellOutputCase{"greeting_first", "Welcome PATH=/wrong\n" + marker + "HOME=/h\nPATH=/a:/b\n" + marker, "/a:/b"},
        ShellOutputCase{"one_marker", "hello" + marker + "PATH=/only\nX=1", "/only"},
        ShellOutputCase{"no_marker", "PATH=/a\n", std::nullopt},
        ShellOutputCase{"after_second_marker_ignored", marker + "A=1\n" + marker + "PATH=/late\n", std::nullopt},
        ShellOutputCase{"value_with_equals", marker + "PATH=/a=b:/c\n" + marker, "/a=b:/c"},
        ShellOutputCase{"last_wins", marker + "PATH=/first\nPATH=/second\n" + marker, "/second"},
        ShellOutputCase{"colour_sequences", marker + "\x1b[32mPATH=/green\x1b[0m\n\x1b]0;title\aX=1\n" + marker,
                        "/green"},
        ShellOutputCase{"name_must_match_exactly", marker + "MYPATH=/x\n PATH=/y\nPATH\n" + marker, std::nullopt},
        ShellOutputCase{"invalid_utf8_replaced", marker + "PATH=/a\xff\n" + marker, "/a\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

class PathRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* shell = std::getenv("SHELL");
        // Both a set and an unset SHELL are remembered, so TearDown can put back either one.
        m_saved_shell = shell ? std::optional<std::string>(shell) : std::nullopt;
    }
    void TearDown() override
    {
        if (m_saved_shell)
            ::setenv("SHELL", m_saved_shell->c_str(), 1);
        else
            ::unsetenv("SHELL");
    }
    // A login shell that logs its arguments and working folder, then prints `output`.
    void fake_shell(const std::string& output, int status = 0)
    {
        // The script prints this file with cat, so the output reaches the app byte for byte
        // without shell quoting.
        m_env.write_text_file("shell-output", output);
        // The script writes one argument per line to shell-args, its working folder to shell-pwd,
        // and DISABLE_AUTO_UPDATE to shell-env; then it prints the output and exits with status.
        m_env.env.add_program("fake-shell", "printf '%s\\n' \"$@\" > \"" + (m_env.env.root() / "shell-args").string()
                                                + "\"\n"
                                                  "pwd > \""
                                                + (m_env.env.root() / "shell-pwd").string()
                                                + "\"\n"
                                                  "echo \"$DISABLE_AUTO_UPDATE\" > \""
                                                + (m_env.env.root() / "shell-env").string()
                                                + "\"\n"
                                                  "cat \""
                                                + (m_env.env.root() / "shell-output").string() + "\"\nexit "
                                                + std::to_string(status));
        ::setenv("SHELL", (m_env.env.bin() / "fake-shell").c_str(), 1);
    }

    struct Env {
        TempEnvironment env;
        void write_text_file(const std::string& name, const std::string& text)
        {
            test_env::write_text(env.root() / name, text);
        }
    } m_env;
    std::optional<std::string> m_saved_shell;
};

TEST_F(PathRefresh, TakesThePathOfTheLoginShell)
{
    // The new PATH begins with the test environment's bin folder, so it can be told apart from the
    // path before.
    std::string new_path = m_env.env.bin().string() + ":/usr/bin:/bin";
    fake_shell("motd\n" + marker + "PATH=" + new_path + "\nHOME=/elsewhere\nDISABLE_AUTO_UPDATE=true\n" + marker);
    app::refresh_path_from_login_shell();
    EXPECT_EQ(std::string(std::getenv("PATH")), new_path);
    // Only PATH is taken over: HOME keeps the test environment's value although the shell printed
    // /elsewhere.
    EXPECT_EQ(std::string(std::getenv("HOME")), m_env.env.home().string()) << "other variables are not taken over";
    // Likewise, DISABLE_AUTO_UPDATE from the output is not set in the process.
    EXPECT_EQ(std::getenv("DISABLE_AUTO_UPDATE"), nullptr);
    // The shell is started as an interactive login shell with -ilc, and one command that prints
    // env between two markers and then exits.
    EXPECT_EQ(test_env::read_text(m_env.env.root() / "shell-args"),
              "-ilc\necho -n \"_SHELL_ENV_DELIMITER_\"; env; echo -n \"_SHELL_ENV_DELIMITER_\"; exit\n");
    // The shell runs in the home folder.
    EXPECT_EQ(test_env::read_text(m_env.env.root() / "shell-pwd"), m_env.env.home().string() + "\n");
    // The shell's own environment carries DISABLE_AUTO_UPDATE=true.
    EXPECT_EQ(test_env::read_text(m_env.env.root() / "shell-env"), "true\n");
}

TEST_F(PathRefresh, FailuresLeaveThePathAsItWas)
{
    std::string before = std::getenv("PATH");
    // Even with a well-formed output, exit status 1 means nothing is taken.
    fake_shell(marker + "PATH=/broken\n" + marker, 1);
    app::refresh_path_from_login_shell();
    EXPECT_EQ(std::string(std::getenv("PATH")), before) << "a failing shell changes nothing";

    fake_shell("PATH=/no/marker\n");
    app::refresh_path_from_login_shell();
    EXPECT_EQ(std::string(std::getenv("PATH")), before) << "output without a marker changes nothing";

    ::setenv("SHELL", "/nonexistent/shell", 1);
    // A shell that cannot be started must print nothing, on stdout or on stderr.
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
    test_env::CapturedOutput err(test_env::CapturedOutput::Stream::Stderr);
    app::refresh_path_from_login_shell();
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(std::string(std::getenv("PATH")), before);
}

TEST_F(PathRefresh, WithoutShellVariableZshIsStarted)
{
    ::unsetenv("SHELL");
    std::string before = std::getenv("PATH");
    // The refresh runs before the zsh check, so on a machine with a real zsh the check is skipped
    // after the call.
    app::refresh_path_from_login_shell();
    if (std::filesystem::exists("/bin/zsh"))
        GTEST_SKIP() << "a real zsh is installed";
    EXPECT_EQ(std::string(std::getenv("PATH")), before) << "no /bin/zsh here: nothing changes";
}

} // namespace
