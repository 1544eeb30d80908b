// The real app losing its desktop while it records: the X server goes away in
// the middle of a dictation. The app puts the sound output back as it was and
// ends with a line that says why, instead of ending at once with the output
// left muted. Everything runs for real: a virtual X display, a session bus,
// PulseAudio with a virtual microphone, the `lirra` executable.

#include <iostream>

#include <gtest/gtest.h>

#include "e2e/app_run.h"
#include "e2e/session.h"
#include "support/test_env.h"

namespace {

using namespace e2e;

constexpr auto start_timeout = 120s;
constexpr auto line_timeout = 30s;

class AppLosesItsDisplay : public AppRun {
protected:
    void start_app()
    {
        app.emplace(std::vector<std::string>{LIRRA_APP}, session.app_env("/bin/bash"), work / "lirra-output.txt");
        ASSERT_TRUE(app->started()) << "lirra could not be started";
    }
};

TEST_F(AppLosesItsDisplay, WhileRecordingPutsTheOutputBackAndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(start_session(false));

    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_TRUE(app->wait_for_line("page loaded in recorder: lirra://localhost/recorder", 0, start_timeout));
    ASSERT_TRUE(app->wait_for_line("Démarrage du run loop", 0, start_timeout)) << "the key listener did not start";
    // The hidden Recorder page subscribes to the events once its scripts ran.
    std::this_thread::sleep_for(4s);
    ASSERT_EQ(mic->default_sink_muted(), false);

    const std::size_t mark = app->line_count();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    ASSERT_TRUE(app->wait_for_line("Stream playback started successfully", mark, line_timeout))
        << "the shortcut did not start a recording";
    ASSERT_EQ(sink_muted_becomes(true), true) << "the output was not muted during the recording";

    const std::string display_name = session.display().name();
    session.display().kill_now();
    auto status = app->wait_exit(60s);
    ASSERT_TRUE(status.has_value()) << "lirra did not end when its display went away";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(sink_muted_becomes(false), false) << "the output stayed muted after the app ended";
    const auto restored = app->find_line("Audio state restored", mark);
    const auto said_why = app->find_line("Lost the connection to the X display " + display_name + "; ending", mark);
    ASSERT_TRUE(restored.has_value());
    ASSERT_TRUE(said_why.has_value());
    EXPECT_LT(*restored, *said_why) << "the output is put back before the process ends";
    EXPECT_FALSE(fs::exists(env.tmp() / "lirra_audio_state"));
}

} // namespace
