// The command line drives the running app as the shortcut and Escape do:
// `lirra --toggle` twice makes a whole dictation (recorder shown, speech
// recorded, text transcribed onto the clipboard, into the history and into
// the focused text entry), `lirra --cancel` discards one, `lirra --quit` ends
// the app. All of it real: a virtual display with a window manager, a session
// bus, PulseAudio with a virtual microphone fed by espeak-ng, and the app with
// a generated model.
// No tray host is on the bus, as on GNOME as shipped.

#include <iostream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/app_run.h"
#include "e2e/paste_target.h"
#include "e2e/run_steps.h"
#include "e2e/session.h"
#include "support/test_env.h"

namespace {

using namespace e2e;
using nlohmann::json;

const std::string model_name = "Small";

class CommandLine : public AppRun {
protected:
    // Speech after two seconds of silence: the first capture buffers come late.
    void make_speech() { e2e::make_speech(work, "Hello from the command line.", speech); }

    // What the app and the commands run with: the test's desktop, nothing of
    // the machine's; a quick login shell, and WebKit's renderer as the app
    // chooses it.
    EnvChanges session_env() const { return session.app_env("/bin/true", std::nullopt, true); }

    // `lirra <option>` as a desktop's keyboard settings run it.
    void command(const std::string& option)
    {
        auto ran = run_tool({LIRRA_APP, option}, session_env(), 60s);
        ASSERT_TRUE(ran.ok()) << "lirra " << option << ": " << ran.describe();
        EXPECT_EQ(ran.out + ran.err, "") << "lirra " << option << " prints nothing when it is taken";
    }

    std::optional<std::size_t> expect_line(const std::string& text, std::size_t from,
                                           std::chrono::milliseconds timeout = 60s)
    {
        return AppRun::expect_line(text, from, timeout);
    }

    bool recorder_shown(bool shown) { return wait_window("^Record$", shown); }

    fs::path history_dir() const { return env.home() / ".whisper" / "transcriptions"; }
};

TEST_F(CommandLine, ToggleTwiceDictatesCancelDiscardsQuitEnds)
{
    ASSERT_NO_FATAL_FAILURE(install_test_model(env.home(), model_name));
    ASSERT_NO_FATAL_FAILURE(make_speech());
    ASSERT_NO_FATAL_FAILURE(start_session(true));
    app.emplace(std::vector<std::string>{LIRRA_APP}, session_env(), work / "lirra-output.txt");
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(expect_line("page loaded in recorder: lirra://localhost/recorder", 0, 120s));
    // The hidden Recorder page subscribes to the events once its scripts ran.
    std::this_thread::sleep_for(4s);
    // The window the user types in, focused as a click does: the text is pasted there.
    ASSERT_NO_FATAL_FAILURE(start_paste_target(work / "text-entry-output.txt"));

    // 1. --toggle: the recorder shows and the recording runs, muted output and all.
    std::size_t mark = app->line_count();
    ASSERT_NO_FATAL_FAILURE(command("--toggle"));
    ASSERT_TRUE(recorder_shown(true)) << "--toggle did not show the recorder";
    ASSERT_TRUE(expect_line(recording_started, mark));
    EXPECT_EQ(sink_muted_becomes(true), true);
    auto played = mic->play(speech);
    ASSERT_TRUE(played) << played.error();

    // 2. --toggle again: stopped, transcribed, on the clipboard and in the history.
    mark = app->line_count();
    ASSERT_NO_FATAL_FAILURE(command("--toggle"));
    auto stopped = expect_line(stop_command_ran, mark);
    ASSERT_TRUE(stopped) << "the second --toggle did not stop the recording";
    auto transcribed = expect_line(transcription_done, *stopped, 180s);
    ASSERT_TRUE(transcribed);
    ASSERT_TRUE(expect_line(text_copied, *transcribed));
    auto records = files_in(history_dir(), ".json");
    ASSERT_EQ(records.size(), 1u) << "one history record in " << history_dir();
    json record = json::parse(test_env::read_text(*records.begin()), nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record.value("model", ""), model_name);
    const std::string text = record.value("text", "");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(desktop->clipboard(), text);
    EXPECT_TRUE(target->wait_for_text(text, 30s)) << "the entry holds \"" << target->text() << "\"";
    EXPECT_TRUE(recorder_shown(false)) << "the recorder stayed shown after the paste";
    EXPECT_EQ(sink_muted_becomes(false), false);
    std::cout << "dictated through --toggle: \"" << text << "\"\n";

    // 3. --toggle, then --cancel: the recording is discarded.
    mark = app->line_count();
    ASSERT_NO_FATAL_FAILURE(command("--toggle"));
    ASSERT_TRUE(recorder_shown(true));
    ASSERT_TRUE(expect_line(recording_started, mark));
    std::this_thread::sleep_for(2s);
    ASSERT_NO_FATAL_FAILURE(command("--cancel"));
    EXPECT_TRUE(recorder_shown(false)) << "--cancel did not hide the recorder";
    EXPECT_EQ(sink_muted_becomes(false), false) << "--cancel did not restore the output";
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(app->find_line(stop_command_ran, mark)) << "a cancelled dictation was transcribed";
    EXPECT_EQ(files_in(history_dir(), ".json"), records) << "a cancelled dictation added a record";

    // 4. --quit ends the app with status 0.
    ASSERT_NO_FATAL_FAILURE(command("--quit"));
    EXPECT_EQ(app->wait_exit(20s), 0) << "--quit did not end the app with status 0";
}

} // namespace
