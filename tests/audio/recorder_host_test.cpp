// Recordings through the test host on a sound server of the test's own: the
// default output is muted while one runs and put back as it was afterwards.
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

// One run of the parameterised test: the output's mute state before recording, how many starts are
// made, and whether the recording ends by stop or by cancel.
struct MuteCase {
    const char* name;
    bool muted_before;
    int starts; // a start during a recording mutes again
    enum End { Stop, Cancel } end;
};

// Lets gtest print a case by its name rather than its raw bytes.
void PrintTo(const MuteCase& c, std::ostream* out) { *out << c.name; }

class RecorderHostMute : public ::testing::TestWithParam<MuteCase> {};

TEST_P(RecorderHostMute, OutputIsMutedWhileRecordingAndPutBackAfter)
{
    const MuteCase& c = GetParam();
    test_env::TempEnvironment env;
    // The host inherits PULSE_SERVER and so records from the virtual microphone.
    auto pulse = PulseServer::start(env.home());
    ASSERT_TRUE(pulse.has_value()) << "the virtual microphone is needed for this test: " << pulse.error();
    // The mute state is set before the host starts, so the host's first start sees it as the state
    // to put back.
    ASSERT_TRUE((*pulse)->set_output_muted(c.muted_before).has_value());

    HostClient host(env);
    fs::path path;
    // Every start has to leave the output muted; `path` keeps the file of the last start, which is
    // the one that stop or cancel acts on.
    for (int k = 0; k < c.starts; ++k) {
        Json started = host.call("start_recording", Json::object(), 60s);
        ASSERT_TRUE(started.contains("ok")) << started.dump() << "\n" << host.stdout_text();
        path = started["ok"].get<std::string>();
        EXPECT_EQ(path.parent_path(), env.tmp() / "lirra_audio");
        EXPECT_EQ((*pulse)->output_muted(), true) << "start " << k + 1;
    }
    EXPECT_TRUE(host.wait_for_output("Stream playback started successfully"));
    // The state file keeps the mute state from before the first start: in the start-twice cases it
    // still reads "false" although the second start found the output already muted.
    EXPECT_EQ(test_env::read_text(env.tmp() / "lirra_audio_state" / "mute_status"),
              c.muted_before ? "true\n" : "false\n");

    if (c.end == MuteCase::Cancel) {
        EXPECT_EQ(host.call("cancel_recording")["ok"], "Audio restored");
        // The cancelled recording stays, complete.
        auto check = recorder_wav_check::read_canonical_recording(path);
        EXPECT_TRUE(check.wav) << check.problem;
    } else {
        // No model is installed: the transcription fails after the stop.
        Json stopped = host.call("stop_recording_and_transcribe", Json::object(), 60s);
        EXPECT_TRUE(stopped.contains("err")) << stopped.dump();
        EXPECT_TRUE(host.wait_for_output("Recording stopped successfully: " + path.string()));
    }
    // After either ending, the output is back to how it was and the state folder is gone.
    EXPECT_EQ((*pulse)->output_muted(), c.muted_before);
    EXPECT_FALSE(fs::exists(env.tmp() / "lirra_audio_state"));
    EXPECT_EQ(host.close_and_wait(), 0);
    const std::string out = host.stdout_text();
    EXPECT_NE(out.find("Successfully muted system audio\n"), std::string::npos) << out;
    const auto restored = out.find("Audio state restored\n");
    EXPECT_NE(restored, std::string::npos) << out;
    // find and rfind give the same position only if the restore message appears exactly once, so
    // two starts must not cause two restores.
    EXPECT_EQ(restored, out.rfind("Audio state restored\n")) << "restored once\n" << out;
}

// The name lambda turns each case's name into its test name, for example
// Host/RecorderHostMute.UnmutedThenStop/UnmutedThenStop.
INSTANTIATE_TEST_SUITE_P(Host, RecorderHostMute,
                         ::testing::Values(MuteCase{"UnmutedThenStop", false, 1, MuteCase::Stop},
                                           MuteCase{"MutedThenStop", true, 1, MuteCase::Stop},
                                           MuteCase{"UnmutedThenCancel", false, 1, MuteCase::Cancel},
                                           MuteCase{"MutedThenCancel", true, 1, MuteCase::Cancel},
                                           MuteCase{"UnmutedStartTwiceThenStop", false, 2, MuteCase::Stop},
                                           MuteCase{"UnmutedStartTwiceThenCancel", false, 2, MuteCase::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
