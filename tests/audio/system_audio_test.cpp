/*
 * Tests how the recorder mutes and restores system audio on macOS. A logging osascript is put on
 * PATH inside a temporary environment, and each test checks the scripts that program received,
 * what was printed to stdout and the recorder's muted flag. The flag links the calls together: a
 * successful mute sets it, a restore starts osascript only while it is set, and only a successful
 * restore clears it. Later tests split the generated AppleScript into its `do shell script`
 * arguments and run them in sh against an awkward folder path, which checks that the path stays
 * one shell word. The last test checks the two quoting helpers directly.
 */
#include <algorithm>
#include <cerrno>
#include <map>

#include <gtest/gtest.h>

#include "audio/audio_recorder.h"
#include "audio/system_audio.h"
#include "platform/macos/system_output_osascript.h"
#include "platform/process.h"
#include "platform/utilities/os_error.h"
#include "support/test_env.h"

namespace {

using audio::SystemAudio;
using test_env::CapturedOutput;
namespace fs = std::filesystem;

// Each test gets a fresh temporary environment and a recorder built on the osascript system
// output. The environment's logging programs record the argv of every call, and scripts_run reads
// them back.
class SystemAudioTest : public ::testing::Test {
protected:
    // The scripts each osascript run received, after checking the call's shape.
    std::vector<std::string> scripts_run() const
    {
        std::vector<std::string> scripts;
        for (const auto& call : env.calls("osascript")) {
            const auto& argv = call["argv"];
            // A call with any other argument count fails the test here. A call whose first
            // argument is not -e is dropped from the list without failing.
            EXPECT_EQ(argv.size(), 2u) << call.dump();
            if (argv.size() == 2 && argv[0] == "-e")
                scripts.push_back(argv[1]);
        }
        return scripts;
    }

    // Stdout is captured only around the call, so the second member holds everything the call
    // printed, including the output of any program it started.
    std::pair<std::expected<void, std::string>, std::string> run(SystemAudio action)
    {
        CapturedOutput out(CapturedOutput::Stream::Stdout);
        auto result = recorder.manage_system_audio(action);
        return {result, out.finish()};
    }

    test_env::TempEnvironment env;
    // Built on the osascript output, so every mute and restore goes through whatever osascript is
    // found on PATH.
    audio::AudioRecorder recorder{platform::macos::osascript_system_output()};
};

// A restore while the flag is clear succeeds, prints nothing and never starts osascript.
TEST_F(SystemAudioTest, RestoreWithoutMuteRunsNothing)
{
    env.add_logging_program("osascript");
    auto [result, printed] = run(SystemAudio::Restore);
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(scripts_run().empty());
}

TEST_F(SystemAudioTest, MuteThenTwoRestoresRunTheScriptsOnce)
{
    // The logging osascript exits 0 and prints a line of its own, so each run succeeds and also
    // shows that the program's stdout is forwarded.
    env.add_logging_program("osascript", 0, "osascript says hi\n");
    // The folder both scripts are expected to name: the state folder under the environment's
    // temporary directory.
    const auto folder = env.tmp() / "lirra_audio_state";

    auto [muted, mute_printed] = run(SystemAudio::Mute);
    EXPECT_TRUE(muted.has_value());
    EXPECT_TRUE(*recorder.system_audio_muted.lock());
    // The script's own output passes through before our line.
    EXPECT_EQ(mute_printed, "osascript says hi\nSuccessfully muted system audio\n");

    auto [restored, restore_printed] = run(SystemAudio::Restore);
    EXPECT_TRUE(restored.has_value());
    EXPECT_FALSE(*recorder.system_audio_muted.lock());
    EXPECT_EQ(restore_printed, "osascript says hi\nAudio state restored\n");

    // The second restore already cleared the flag, so this third call runs nothing and prints
    // nothing.
    auto [again, again_printed] = run(SystemAudio::Restore);
    EXPECT_TRUE(again.has_value());
    EXPECT_EQ(again_printed, "");

    // Exactly two scripts ran, mute first and then restore, both built for that folder.
    EXPECT_EQ(scripts_run(), (std::vector<std::string>{platform::macos::mute_script(folder),
                                                       platform::macos::restore_script(folder)}));
}

// Mute does not look at the flag, so two calls start osascript twice.
TEST_F(SystemAudioTest, MuteRunsAtEveryCall)
{
    env.add_logging_program("osascript");
    run(SystemAudio::Mute);
    run(SystemAudio::Mute);
    EXPECT_EQ(scripts_run().size(), 2u);
}

TEST_F(SystemAudioTest, FailingMuteLeavesLaterRestoresDoingNothing)
{
    // osascript exiting with status 1 is not an error of manage_system_audio. The call still
    // succeeds, prints the failure line and leaves the flag clear.
    env.add_logging_program("osascript", 1);
    auto [muted, printed] = run(SystemAudio::Mute);
    EXPECT_TRUE(muted.has_value());
    EXPECT_EQ(printed, "Failed to mute system audio\n");
    EXPECT_FALSE(*recorder.system_audio_muted.lock());

    for (int k = 0; k < 2; ++k) {
        auto [restored, restore_printed] = run(SystemAudio::Restore);
        EXPECT_TRUE(restored.has_value());
        EXPECT_EQ(restore_printed, "");
    }
    // Only the failed mute started osascript; neither restore did.
    EXPECT_EQ(scripts_run().size(), 1u);
}

TEST_F(SystemAudioTest, FailingRestoreKeepsTheFlagSoTheNextRestoreRunsAgain)
{
    env.add_logging_program("osascript");
    run(SystemAudio::Mute);
    // Registering osascript again with exit status 1 after the mute makes only the restores fail.
    env.add_logging_program("osascript", 1);

    for (int k = 0; k < 2; ++k) {
        auto [restored, printed] = run(SystemAudio::Restore);
        EXPECT_TRUE(restored.has_value());
        EXPECT_EQ(printed, "Failed to restore audio state\n");
        // The flag stays set after each failed restore, which is why the next restore tries again.
        EXPECT_TRUE(*recorder.system_audio_muted.lock());
    }
    // One mute plus two restore attempts.
    EXPECT_EQ(scripts_run().size(), 3u);
}

TEST_F(SystemAudioTest, WithoutOsascriptBothDirectionsFailAndTheFlagStays)
{
    ::setenv("PATH", env.bin().c_str(), 1);
    // PATH now holds only the test's bin folder, and this test adds no osascript there, so the
    // program cannot be started. Both calls are expected to return the OS text for ENOENT as their
    // error.
    const std::string not_found = platform::os_error_text(ENOENT);

    auto [muted, mute_printed] = run(SystemAudio::Mute);
    ASSERT_FALSE(muted.has_value());
    EXPECT_EQ(muted.error(), not_found);
    EXPECT_EQ(mute_printed, "");
    // A mute that could not start prints nothing and does not set the flag.
    EXPECT_FALSE(*recorder.system_audio_muted.lock());

    *recorder.system_audio_muted.lock() = true;
    // With the flag forced on, restore does try to start osascript. It fails the same way and
    // keeps the flag.
    auto [restored, restore_printed] = run(SystemAudio::Restore);
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error(), not_found);
    EXPECT_EQ(restore_printed, "");
    EXPECT_TRUE(*recorder.system_audio_muted.lock());
}

// The shell commands of a script in order: the argument of every
// `do shell script`, an AppleScript expression of string literals and
// variables joined by "&", evaluated here with the given variables.
std::vector<std::string> shell_commands(const std::string& script, const std::map<std::string, std::string>& variables)
{
    std::vector<std::string> commands;
    const std::string marker = "do shell script ";
    // Each search resumes where the previous command's parsing stopped, so every marker is read
    // exactly once.
    for (std::size_t at = script.find(marker); at != std::string::npos; at = script.find(marker, at)) {
        at += marker.size();
        std::string command;
        // A command runs to the end of its line. Spaces and & between its parts are skipped.
        while (at < script.size() && script[at] != '\n') {
            char c = script[at];
            if (c == ' ' || c == '&') {
                ++at;
            } else if (c == '"') {
                for (++at; at < script.size() && script[at] != '"'; ++at) {
                    if (script[at] == '\\') {
                        char escaped = script[++at];
                        command += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
                    } else {
                        command += script[at];
                    }
                }
                // Steps over the closing quote.
                ++at;
            } else {
                // Anything else is a variable name that runs to the next space, & or line end. Its
                // value comes from the map, and an unknown name fails the test and adds nothing.
                std::size_t end = script.find_first_of(" &\n", at);
                std::string name = script.substr(at, end - at);
                EXPECT_TRUE(variables.contains(name)) << "unknown variable " << name;
                command += variables.contains(name) ? variables.at(name) : "";
                // When the name runs to the end of the script, end is npos, which ends both loops.
                at = end;
            }
        }
        commands.push_back(command);
    }
    return commands;
}

// Runs the command with sh -c in the given working directory, with empty stdin and a 30 second
// limit. It fails the test if sh could not start or exited with an error, and returns stdout, or
// "" when sh did not run.
std::string run_in_shell(const std::string& command, const fs::path& folder)
{
    auto ran = test_env::run_tool({"sh", "-c", command}, {}, std::chrono::seconds(30),
                                  {.stdin_data = "", .working_dir = folder});
    EXPECT_TRUE(ran.ran) << ran.describe();
    if (!ran.ran)
        return "";
    EXPECT_TRUE(ran.ok()) << command << "\n" << ran.err;
    return ran.out;
}

// The names are sorted so that comparisons do not depend on directory order.
std::vector<std::string> entries_of(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SystemAudioTest, ScriptsNameTheStateFolderAsOneShellWord)
{
    // The name holds double and single quotes, two command substitutions, a variable and a
    // backslash. If any of them were not kept inside one shell word, sh would expand it or run
    // touch.
    const std::string awkward = "per user \"dq\" 'sq' $(touch injected) $HOME `touch ticks` back\\slash";
    const fs::path temp = env.tmp() / awkward;
    fs::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    const fs::path folder = audio::audio_state_folder();
    ASSERT_EQ(folder, temp / "lirra_audio_state");
    // Every command runs with this empty folder as its working directory. A touch run from part of
    // the path would create a file here, and the last check catches that.
    const fs::path shell_dir = env.root() / "shell";
    fs::create_directories(shell_dir);

    // The mute script's only variable, wasMuted, is given true, and the commands write that value
    // into mute_status.
    auto mute = shell_commands(platform::macos::mute_script(folder), {{"wasMuted", "true"}});
    ASSERT_EQ(mute.size(), 3u);
    for (const auto& command : mute)
        EXPECT_EQ(run_in_shell(command, shell_dir), "");
    EXPECT_EQ(test_env::read_text(folder / "mute_status"), "true\n");
    EXPECT_EQ(test_env::read_text(folder / "managed"), "1\n");
    // Only the two state files exist, and no other entry appeared in either temporary folder, so
    // nothing was created from a piece of the path.
    EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"managed", "mute_status"}));
    EXPECT_EQ(entries_of(env.tmp()), std::vector<std::string>{awkward});
    EXPECT_EQ(entries_of(temp), std::vector<std::string>{"lirra_audio_state"});

    auto restore = shell_commands(platform::macos::restore_script(folder), {});
    ASSERT_EQ(restore.size(), 4u);
    // restore[0] and restore[1] print 1 while the state exists, and restore[2] prints the recorded
    // status. restore[3] then removes the state folder but not its parent.
    EXPECT_EQ(run_in_shell(restore[0], shell_dir), "1\n");
    EXPECT_EQ(run_in_shell(restore[1], shell_dir), "1\n");
    EXPECT_EQ(run_in_shell(restore[2], shell_dir), "true\n");
    EXPECT_EQ(run_in_shell(restore[3], shell_dir), "");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_directory(temp));
    // Run again once the folder is gone, both checks print 0 and still exit without error.
    EXPECT_EQ(run_in_shell(restore[0], shell_dir), "0\n");
    EXPECT_EQ(run_in_shell(restore[1], shell_dir), "0\n");

    EXPECT_TRUE(fs::is_empty(shell_dir)) << "the shell ran part of the path as a command";
}

// A second mute before any restore (a start during a recording, a start after
// a failed restore) finds the output muted by us: the state recorded by the
// first one is what the restore must put back.
TEST_F(SystemAudioTest, SecondMuteKeepsTheStateRecordedFirst)
{
    // No TMPDIR is set here, so the state folder comes from the environment's own temporary
    // directory.
    const fs::path folder = audio::audio_state_folder();
    const fs::path shell_dir = env.root() / "shell";
    fs::create_directories(shell_dir);
    // The mute commands run twice, with false and then true.
    for (const char* was_muted : {"false", "true"})
        for (const auto& command : shell_commands(platform::macos::mute_script(folder), {{"wasMuted", was_muted}}))
            run_in_shell(command, shell_dir);
    // The second mute's true did not overwrite the false recorded first.
    EXPECT_EQ(test_env::read_text(folder / "mute_status"), "false\n");
    EXPECT_EQ(test_env::read_text(folder / "managed"), "1\n");

    auto restore = shell_commands(platform::macos::restore_script(folder), {});
    ASSERT_EQ(restore.size(), 4u);
    // The restore's status command reports the first recorded state.
    EXPECT_EQ(run_in_shell(restore[2], shell_dir), "false\n");
}

TEST(SystemAudioQuoting, ShellAndAppleScriptForms)
{
    struct Case {
        std::string text;
        std::string shell;
        std::string applescript;
    };
    // shell_quoted wraps the text in single quotes and writes each single quote as '\'' while
    // keeping everything else as is, newlines and tabs included. applescript_string wraps the text
    // in double quotes and escapes backslash, double quote, newline and tab. Empty text gives a
    // bare pair of quotes in both forms.
    const Case cases[] = {
        {"plain", "'plain'", "\"plain\""},
        {"it's", "'it'\\''s'", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
        {"a\\b", "'a\\b'", "\"a\\\\b\""},
        {"line\nbreak\ttab", "'line\nbreak\ttab'", "\"line\\nbreak\\ttab\""},
        {"", "''", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::macos::shell_quoted(c.text), c.shell) << c.text;
        EXPECT_EQ(platform::macos::applescript_string(c.text), c.applescript) << c.text;
    }
}

} // namespace
