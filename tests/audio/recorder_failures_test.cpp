/*
 * Exercises the recorder's failure paths against a FakeHost of fake devices instead of a sound
 * server, through the RecorderTest fixture, which provides `host`, `mic`, `recorder` and helpers
 * such as script_runs and remove_osascript. Each test sets up a failing host, device, folder or
 * system-audio script, starts the recorder, and checks the returned error and the printed lines.
 * It also checks which mute and restore scripts ran and what the recorder's locked state fields
 * and the WAV file hold afterwards. The cancel tests check cancel_recording's result and that it
 * ends the capture while keeping the file.
 */
#include <cerrno>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include "audio/audio_recorder.h"
#include "audio/recorder_fake_host.h"
#include "audio/recorder_fixture.h"
#include "audio/recorder_wav_check.h"
#include "platform/files/temp_folder.h"
#include "platform/utilities/os_error.h"
#include "support/test_env.h"

namespace {

using recorder_fakes::FakeDevice;
using recorder_fakes::FakeDeviceSpec;
using recorder_fakes::FakeHost;
using recorder_fakes::RecorderTest;
using recorder_wav_check::read_canonical_recording;
using test_env::CapturedOutput;
namespace fs = std::filesystem;

TEST_F(RecorderTest, StreamThatCannotBeBuiltLeavesAnEmptyFileThatTheStopValidates)
{
    auto broken = std::make_shared<FakeDevice>(FakeDeviceSpec{.name = "Broken Mic", .build_error = "device is busy"});
    host.list = {broken};
    host.default_device = broken;

    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto started = recorder.start_recording(host);
    std::string printed = out.finish();

    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "Failed to build input stream: device is busy");
    EXPECT_NE(printed.find("Failed to build input stream: device is busy\n"), std::string::npos) << printed;
    // The mute runs before the build, and its restore runs after the build fails.
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "restore"}));
    // A failed build still leaves is_recording set and the path stored, so the stop below can
    // finalize and return the empty file.
    EXPECT_TRUE(*recorder.is_recording.lock());
    ASSERT_TRUE(recorder.recording_path.lock()->has_value());
    const fs::path path = **recorder.recording_path.lock();
    auto check = read_canonical_recording(path);
    // The header must already be complete, meaning the writer was closed when the build failed.
    ASSERT_TRUE(check.wav) << "the writer was not released with the failed build: " << check.problem;
    EXPECT_TRUE(check.wav->samples.empty());

    auto stopped = recorder.stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(*stopped, path);
    EXPECT_FALSE(*recorder.is_recording.lock());
}

TEST_F(RecorderTest, StreamThatCannotBePlayedStaysStoredUntilTheStop)
{
    auto stuck = std::make_shared<FakeDevice>(FakeDeviceSpec{.name = "Stuck Mic", .play_error = "cannot start"});
    host.list = {stuck};
    host.default_device = stuck;

    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto started = recorder.start_recording(host);
    std::string printed = out.finish();

    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "Failed to start stream playback: cannot start");
    EXPECT_NE(printed.find("Failed to start stream playback: cannot start\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Stream playback started successfully"), std::string::npos);
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "restore"}));
    // Slot 0 still holds the stream after its failed play; only the stop releases it.
    EXPECT_TRUE(stuck->probe->alive(0));
    EXPECT_TRUE(recorder.stream.lock()->get() != nullptr);

    auto stopped = recorder.stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_FALSE(stuck->probe->alive(0));
    auto check = read_canonical_recording(*stopped);
    ASSERT_TRUE(check.wav) << check.problem;
}

TEST_F(RecorderTest, FailedStartsRestoreTheOutputAndLeaveTheRecorderIdle)
{
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string error;
        std::string printed_line;
    };
    const Case cases[] = {
        {"no default device", [&] { host.default_device = nullptr; }, "Aucun périphérique d'entrée trouvé",
         "Aucun périphérique d'entrée trouvé\n"},
        {"no device list",
         [&] {
             // With a device id chosen, the start consults the device list, where this error comes
             // up.
             host.list_error = "backend down";
             use_device_id("device_0_Built-in_Microphone");
         },
         "Failed to get input devices: backend down", ""},
        {"folder blocked by a file", [&] { test_env::write_text(platform::temp_dir() / "lirra_audio", "x"); },
         "Refused the temporary folder {tmp}/lirra_audio: it is not a folder", ""},
    };
    // Each case gets its own environment, host and recorder, so the osascript call log and the
    // recorder state start empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_env::TempEnvironment own_env;
        // Logs each osascript call, so the mute and restore can be counted as exactly two calls.
        own_env.add_logging_program("osascript");
        host = FakeHost{};
        host.list = {mic};
        host.default_device = mic;
        audio::AudioRecorder fresh{platform::macos::osascript_system_output()};
        c.arrange();

        CapturedOutput out(CapturedOutput::Stream::Stdout);
        auto started = fresh.start_recording(host);
        std::string printed = out.finish();

        ASSERT_FALSE(started.has_value());
        std::string error = c.error;
        // {tmp} becomes this case's temporary folder, known only at run time; 5 is the length of
        // "{tmp}".
        if (auto at = error.find("{tmp}"); at != std::string::npos)
            error.replace(at, 5, own_env.tmp().string());
        EXPECT_EQ(started.error(), error);
        // Every case prints the mute success first and the restore last, with its own line,
        // possibly empty, between them.
        EXPECT_EQ(printed, "Successfully muted system audio\n" + c.printed_line + "Audio state restored\n");
        EXPECT_EQ(own_env.calls("osascript").size(), 2u);
        EXPECT_FALSE(*fresh.system_audio_muted.lock());
        EXPECT_FALSE(*fresh.is_recording.lock());
        EXPECT_FALSE(fresh.recording_path.lock()->has_value());
    }
}

TEST_F(RecorderTest, WavFileThatCannotBeCreatedFailsTheStart)
{
    // Occupy the file names of the next few seconds with folders.
    const auto folder = env.tmp() / "lirra_audio";
    const std::time_t now = std::time(nullptr);
    // Covers the current second and the next four, so a start that lands a little later still
    // meets a folder where its file should go.
    for (std::time_t t = now; t < now + 5; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
        fs::create_directories(folder / (std::string("recording_") + stamp + ".wav") / "inside");
    }
    auto started = recorder.start_recording(host);
    ASSERT_FALSE(started.has_value());
    EXPECT_FALSE(started.error().empty());
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "restore"}));
    // File creation fails before any stream is built.
    EXPECT_EQ(mic->probe->built(), 0u);
    EXPECT_FALSE(*recorder.is_recording.lock());
}

TEST_F(RecorderTest, WithoutOsascriptTheStartWarnsAndRecords)
{
    remove_osascript();
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto started = recorder.start_recording(host);
    auto stopped = recorder.stop_recording();
    std::string printed = out.finish();

    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    // The missing program surfaces as the ENOENT text, and the recording still goes ahead.
    EXPECT_TRUE(
        printed.starts_with("Warning: Failed to manage system audio: " + platform::os_error_text(ENOENT) + "\n"))
        << printed;
    // Nothing was muted, so nothing is restored and nothing warns about it.
    EXPECT_EQ(printed.find("restore"), std::string::npos) << printed;
}

TEST_F(RecorderTest, RestoreThatCannotRunIsWarnedAbout)
{
    *recorder.system_audio_muted.lock() = true;
    remove_osascript();
    host.default_device = nullptr;
    const std::string os_error = platform::os_error_text(ENOENT);

    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto started = recorder.start_recording(host);
    auto stopped = recorder.stop_recording();
    std::string printed = out.finish();

    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "Aucun périphérique d'entrée trouvé");
    EXPECT_FALSE(stopped.has_value());
    // The start warns about the mute and the restore, and the stop warns about the restore again
    // on top of its own two lines.
    EXPECT_EQ(printed, "Warning: Failed to manage system audio: " + os_error
                           + "\n"
                             "Aucun périphérique d'entrée trouvé\n"
                             "Warning: Failed to restore system audio: "
                           + os_error
                           + "\n"
                             "No active stream found when stopping recording\n"
                             "Warning: Failed to restore system audio: "
                           + os_error
                           + "\n"
                             "No recording file path found\n");
    // The flag stays set because no restore ever ran.
    EXPECT_TRUE(*recorder.system_audio_muted.lock());
}

TEST_F(RecorderTest, CancelEndsTheCaptureAndKeepsTheFile)
{
    const auto path = start_expecting_success();
    // The file must hold these as 16383 and −16383, matching 0.5 × 32767 = 16383.5 without its
    // fraction.
    mic->probe->deliver(0, {0.5f, -0.5f});

    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto cancelled = audio::cancel_recording(recorder);
    std::string printed = out.finish();

    ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
    EXPECT_EQ(*cancelled, "Audio restored");
    EXPECT_EQ(printed, "Audio state restored\n");
    // Slot 0 released: the cancel destroyed the stream.
    EXPECT_FALSE(mic->probe->alive(0));
    EXPECT_FALSE(*recorder.is_recording.lock());
    ASSERT_TRUE(recorder.recording_path.lock()->has_value());
    // The path is kept after the cancel, unlike a failed start, which clears it.
    EXPECT_EQ(recorder.recording_path.lock()->value(), path);
    auto check = read_canonical_recording(path);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_EQ(check.wav->samples, (std::vector<std::int16_t>{16383, -16383}));
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "restore"}));
}

TEST_F(RecorderTest, CancelWithoutRecordingOnlyRestores)
{
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto cancelled = audio::cancel_recording(recorder);
    // Nothing printed and no script run, since nothing was muted.
    EXPECT_EQ(out.finish(), "");
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, "Audio restored");
    EXPECT_TRUE(script_runs().empty());
}

TEST_F(RecorderTest, CancelWhoseRestoreCannotRunFails)
{
    *recorder.system_audio_muted.lock() = true;
    remove_osascript();
    const std::string os_error = platform::os_error_text(ENOENT);

    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto cancelled = audio::cancel_recording(recorder);
    std::string printed = out.finish();

    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), "Failed to restore system audio: " + os_error);
    // The printed warning says "on cancel", while the returned error does not.
    EXPECT_EQ(printed, "Warning: Failed to restore system audio on cancel: " + os_error + "\n");
    EXPECT_TRUE(*recorder.system_audio_muted.lock());
}

} // namespace
