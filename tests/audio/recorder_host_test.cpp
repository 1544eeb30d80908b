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

TEST(RecorderHostCommands, StartThenCancelThroughTheDispatcher)
{
    test_env::TempEnvironment env;
    env.add_logging_program("osascript");
    // The host inherits PULSE_SERVER and so records from the virtual microphone.
    auto pulse = PulseServer::start(env.home());
    ASSERT_TRUE(pulse.has_value()) << "the virtual microphone is needed for this test: " << pulse.error();

    HostClient host(env);
    Json started = host.call("start_recording", Json::object(), 60s);
    ASSERT_TRUE(started.contains("ok")) << started.dump() << "\n" << host.stdout_text();
    const fs::path path = started["ok"].get<std::string>();
    EXPECT_EQ(path.parent_path(), env.tmp() / "lirra_audio");
    EXPECT_TRUE(host.wait_for_output("Stream playback started successfully"));
    EXPECT_EQ(env.calls("osascript").size(), 1u);

    Json cancelled = host.call("cancel_recording");
    EXPECT_EQ(cancelled["ok"], "Audio restored") << cancelled.dump();
    EXPECT_EQ(env.calls("osascript").size(), 2u);
    // The cancelled recording stays, complete.
    auto check = recorder_wav_check::read_canonical_recording(path);
    EXPECT_TRUE(check.wav) << check.problem;
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
