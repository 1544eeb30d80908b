// Recordings that end badly, through the test host on a sound server of the
// test's own: a host killed while it records leaves the output muted, and the
// next start puts it back (but never the mute of a host still recording); a
// recording that the sound server's end cuts short is reported as such and
// keeps what was captured.
#include <csignal>

#include <gtest/gtest.h>

#include "audio/recorder_pulse_server.h"
#include "audio/recorder_wav_check.h"
#include "support/test_env.h"

namespace {

using recorder_pulse::PulseServer;
using test_env::HostClient;
using test_env::Json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string restored_at_start = "Audio state restored (left muted by an earlier run that did not end cleanly)";

class HostRecordingEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = PulseServer::start(env.home());
        ASSERT_TRUE(started.has_value()) << "the virtual microphone is needed for this test: " << started.error();
        pulse = std::move(*started);
    }

    // Starts a recording; its file.
    fs::path start(HostClient& host)
    {
        Json started = host.call("start_recording", Json::object(), 60s);
        EXPECT_TRUE(started.contains("ok")) << started.dump() << "\n" << host.stdout_text();
        EXPECT_TRUE(host.wait_for_output("Stream playback started successfully"));
        return started.value("ok", std::string());
    }

    // Ends the host as a crash would, with no chance to restore anything.
    static void kill_now(HostClient& host)
    {
        ::kill(host.pid(), SIGKILL);
        EXPECT_EQ(host.close_and_wait(), 128 + SIGKILL);
    }

    fs::path state_folder() const { return env.tmp() / "lirra_audio_state"; }

    test_env::TempEnvironment env;
    std::unique_ptr<PulseServer> pulse;
};

TEST_F(HostRecordingEnds, AMuteLeftByAKilledHostIsPutBackAtTheNextStart)
{
    for (bool muted_before : {false, true}) {
        SCOPED_TRACE(muted_before ? "muted before" : "not muted before");
        ASSERT_TRUE(pulse->set_output_muted(muted_before).has_value());
        {
            HostClient crashed(env);
            start(crashed);
            EXPECT_EQ(pulse->output_muted(), true);
            kill_now(crashed);
        }
        EXPECT_EQ(pulse->output_muted(), true) << "nothing restored the output when the host was killed";
        ASSERT_TRUE(fs::exists(state_folder()));

        HostClient next(env);
        EXPECT_TRUE(next.wait_for_output(restored_at_start)) << next.stdout_text() << next.stderr_text();
        EXPECT_EQ(next.call("get_current_device")["ok"], "default");
        EXPECT_EQ(pulse->output_muted(), muted_before);
        EXPECT_FALSE(fs::exists(state_folder()));
        EXPECT_EQ(next.close_and_wait(), 0);

        // Once put back, there is nothing left for a later start.
        HostClient later(env);
        EXPECT_EQ(later.close_and_wait(), 0);
        EXPECT_EQ(later.stdout_text().find("restored"), std::string::npos) << later.stdout_text();
    }
}

TEST_F(HostRecordingEnds, TheMuteOfAHostStillRecordingIsLeftToIt)
{
    HostClient recording(env);
    start(recording);
    EXPECT_EQ(pulse->output_muted(), true);

    {
        HostClient other(env);
        // Answered only after its start-up steps have run.
        EXPECT_EQ(other.call("get_current_device")["ok"], "default");
        EXPECT_EQ(pulse->output_muted(), true) << "another start unmuted a recording in progress";
        EXPECT_TRUE(fs::exists(state_folder()));
        EXPECT_EQ(other.close_and_wait(), 0);
        EXPECT_EQ(other.stdout_text().find("restored"), std::string::npos) << other.stdout_text();
    }

    EXPECT_EQ(recording.call("cancel_recording")["ok"], "Audio restored");
    EXPECT_EQ(pulse->output_muted(), false);
    EXPECT_FALSE(fs::exists(state_folder()));
    EXPECT_EQ(recording.close_and_wait(), 0);
}

TEST_F(HostRecordingEnds, ARecordingCutByTheSoundServersEndIsReportedAndKept)
{
    HostClient host(env);
    const fs::path recording = start(host);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::error_code ignored;
    while (fs::file_size(recording, ignored) <= 44 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(fs::file_size(recording, ignored), 44u) << "no captured sample reached the file";

    pulse->kill_now();
    const std::string gone = "the input stream stopped by itself: the sound server went away (Connection terminated)";
    ASSERT_TRUE(host.wait_for_output("Audio recording error: " + gone)) << host.stderr_text();
    Json answer = host.call("stop_recording_and_transcribe", Json::object(), 60s);
    EXPECT_EQ(answer["err"], "Failed to stop recording: Recording cut short: " + gone
                                 + "; what was captured before is kept in " + recording.string())
        << answer.dump();
    auto check = recorder_wav_check::read_canonical_recording(recording);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_FALSE(check.wav->samples.empty());
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
