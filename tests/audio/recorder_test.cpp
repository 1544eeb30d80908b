/*
 * Unit tests for AudioRecorder on the fake host of RecorderTest. They cover sample conversion,
 * what a stop writes and prints, delivery racing a stop, restarts, and device choice. Recorded
 * files are parsed by read_canonical_recording, which does not use the recorder's own WAV code.
 * Mute and restore calls are checked through script_runs.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio_recorder.h"
#include "audio/recorder_fake_host.h"
#include "audio/recorder_fixture.h"
#include "audio/recorder_wav_check.h"
#include "audio/recording_wav.h"
#include "support/test_env.h"

namespace {

using recorder_fakes::FakeDevice;
using recorder_fakes::FakeDeviceSpec;
using recorder_fakes::make_device;
using recorder_fakes::RecorderTest;
using recorder_wav_check::read_canonical_recording;
using test_env::CapturedOutput;
namespace fs = std::filesystem;

constexpr float nan_sample = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

struct ConversionCase {
    float sample;
    std::int16_t expected;
};

// The cases fix the conversion rule. Samples are scaled by 32767 and truncated toward zero:
// 0.99999 gives 32766.67, stored as 32766, and 0.5 gives 16383.5, stored as 16383. Values past ±1
// saturate; 1.0 and 2.0 both give 32767, -1.0 gives -32767 but -2.0 reaches -32768. NaN gives 0.
const ConversionCase conversion_cases[] = {
    {1.0f, 32767},     {-1.0f, -32767},     {2.0f, 32767},     {-2.0f, -32768},     {nan_sample, 0},
    {0.99999f, 32766}, {-0.99999f, -32766}, {0.0f, 0},         {0.5f, 16383},       {-0.5f, -16383},
    {infinity, 32767}, {-infinity, -32768}, {1.0f / 32767, 1}, {-1.0f / 32767, -1},
};

// Keeps table order, so sample k of the recording can be compared with case k.
std::vector<float> samples_of(std::span<const ConversionCase> cases)
{
    std::vector<float> samples;
    for (const auto& c : cases)
        samples.push_back(c.sample);
    return samples;
}

std::vector<std::int16_t> expected_of(std::span<const ConversionCase> cases)
{
    std::vector<std::int16_t> values;
    for (const auto& c : cases)
        values.push_back(c.expected);
    return values;
}

TEST(RecorderSampleConversion, ScalesTruncatesAndSaturates)
{
    for (const auto& c : conversion_cases)
        EXPECT_EQ(audio::sample_to_i16(c.sample), c.expected) << "sample " << c.sample;
}

TEST_F(RecorderTest, WritesConvertedSamplesIntoTheRecordingFile)
{
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    const auto path = start_expecting_success();
    // Stream index 0 is the first stream built on the device; it has to be playing once the start
    // returns.
    ASSERT_TRUE(mic->probe->played(0));
    ASSERT_TRUE(mic->requested.has_value());
    // The recorder asks for mono 48 kHz in 4096-frame buffers, the same format that
    // read_canonical_recording requires.
    EXPECT_EQ(mic->requested->channels, 1);
    EXPECT_EQ(mic->requested->sample_rate, 48000u);
    EXPECT_EQ(mic->requested->buffer_frames, 4096u);
    EXPECT_TRUE(*recorder.is_recording.lock());

    // All table samples go in as one buffer, so the file must hold exactly the expected values in
    // table order.
    ASSERT_TRUE(mic->probe->deliver(0, samples_of(conversion_cases)));
    auto stopped = recorder.stop_recording();
    std::string printed = out.finish();

    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->string(), path);
    EXPECT_EQ(fs::path(path).parent_path(), env.tmp() / "lirra_audio");
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("recording_"));
    // Only the length of the name is compared, because the timestamp in it depends on the clock.
    EXPECT_EQ(fs::path(path).filename().string().size(), std::string("recording_20250314_093015.wav").size());
    auto check = read_canonical_recording(path);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_EQ(check.wav->samples, expected_of(conversion_cases));

    // A stop releases the stream, clears both pieces of state, and undoes the mute exactly once.
    EXPECT_FALSE(mic->probe->alive(0));
    EXPECT_FALSE(*recorder.is_recording.lock());
    EXPECT_FALSE(recorder.recording_path.lock()->has_value());
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "restore"}));
    // The printed order shows that the audio state is restored before the file path is reported
    // and validated.
    EXPECT_EQ(printed, "Successfully muted system audio\n"
                       "  Config: channels=1, min_sample_rate=8000, max_sample_rate=48000\n"
                       "Stream playback started successfully\n"
                       "Audio state restored\n"
                       "Recording file path: "
                           + path
                           + "\n"
                             "WAV file validated: channels=1, sample_rate=48000, bits_per_sample=16\n");
}

TEST_F(RecorderTest, BuffersArrivingAfterTheFlagIsClearedAreDropped)
{
    start_expecting_success();
    mic->probe->deliver(0, {0.5f, 0.25f});
    *recorder.is_recording.lock() = false;
    ASSERT_TRUE(mic->probe->deliver(0, {1.0f, 1.0f, 1.0f}));
    auto stopped = recorder.stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    auto check = read_canonical_recording(*stopped);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_EQ(check.wav->samples, (std::vector<std::int16_t>{16383, 8191}));
}

TEST_F(RecorderTest, StreamErrorIsOnlyPrintedAndTheStopKeepsTheSamples)
{
    start_expecting_success();
    mic->probe->deliver(0, {0.5f});
    {
        CapturedOutput err(CapturedOutput::Stream::Stderr);
        // A plain stream error is only printed: the recording flag stays set and the stream stays
        // alive.
        ASSERT_TRUE(mic->probe->report_error(0, "device unplugged"));
        EXPECT_EQ(err.finish(), "Audio recording error: device unplugged\n");
    }
    EXPECT_TRUE(*recorder.is_recording.lock());
    EXPECT_TRUE(mic->probe->alive(0));

    auto stopped = recorder.stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    auto check = read_canonical_recording(*stopped);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_EQ(check.wav->samples, (std::vector<std::int16_t>{16383}));
}

// The audio system's own end cuts the recording short: the stop says so and
// names the file, which keeps what was captured; the next start begins anew.
TEST_F(RecorderTest, AudioSystemGoneMakesTheStopReportTheRecordingCutShort)
{
    const fs::path path = start_expecting_success();
    mic->probe->deliver(0, {0.5f});
    {
        CapturedOutput err(CapturedOutput::Stream::Stderr);
        // With the third argument true, the error is the audio system's end rather than a plain
        // error, and the stop below then fails.
        ASSERT_TRUE(mic->probe->report_error(0, "the sound server went away", true));
        EXPECT_EQ(err.finish(), "Audio recording error: the sound server went away\n");
    }
    auto stopped = recorder.stop_recording();
    ASSERT_FALSE(stopped.has_value()) << "a recording cut short was handed over as whole";
    EXPECT_EQ(stopped.error(),
              "Recording cut short: the sound server went away; what was captured before is kept in " + path.string());
    auto check = read_canonical_recording(path);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_EQ(check.wav->samples, (std::vector<std::int16_t>{16383}));
    // The restore still runs although the stop reports a failure.
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "restore"}));

    // A later recording that nothing cuts stops as usual.
    start_expecting_success();
    // Stream 1 is the one built by the second start; its stop succeeds, so the cut-short state did
    // not carry over.
    ASSERT_TRUE(mic->probe->deliver(1, {0.25f}));
    auto next = recorder.stop_recording();
    ASSERT_TRUE(next.has_value()) << next.error();
}

TEST_F(RecorderTest, StopWhileTheAudioThreadDeliversCompletesTheFile)
{
    start_expecting_success();
    std::atomic<std::size_t> buffers{0};
    // The thread delivers full buffers until deliver returns false, which happens once the stop
    // has released the stream; only then can join return.
    std::thread audio_thread([&] {
        const std::vector<float> buffer(4096, 0.25f);
        while (mic->probe->deliver(0, buffer))
            ++buffers;
    });
    // Stop only after at least three buffers have gone in, so the stop truly overlaps delivery.
    while (buffers < 3)
        std::this_thread::yield();
    auto stopped = recorder.stop_recording();
    audio_thread.join();

    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    auto check = read_canonical_recording(*stopped);
    ASSERT_TRUE(check.wav) << check.problem;
    // The file holds at least the three counted buffers and no more than were delivered. Every
    // sample must be 8191 (0.25 converted), so no buffer was torn or half written.
    EXPECT_GE(check.wav->samples.size(), 3u * 4096);
    EXPECT_LE(check.wav->samples.size(), buffers * 4096);
    for (auto sample : check.wav->samples)
        ASSERT_EQ(sample, 8191);
}

TEST_F(RecorderTest, StopWithoutStartFailsAfterRestoringOurMute)
{
    // Runs once with the recorder believing it had muted the output and once without.
    for (bool muted_by_us : {false, true}) {
        SCOPED_TRACE(muted_by_us ? "muted by us" : "not muted");
        *recorder.system_audio_muted.lock() = muted_by_us;
        CapturedOutput out(CapturedOutput::Stream::Stdout);
        auto stopped = recorder.stop_recording();
        std::string printed = out.finish();

        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error(), "No recording file path found");
        // "Audio state restored" appears only when the recorder believed it had muted; the path
        // error is printed after the restore.
        EXPECT_EQ(printed, std::string("No active stream found when stopping recording\n")
                               + (muted_by_us ? "Audio state restored\n" : "") + "No recording file path found\n");
        EXPECT_FALSE(*recorder.system_audio_muted.lock());
    }
    // Across both passes there is one restore, from the pass with muted_by_us true.
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"restore"}));
}

TEST_F(RecorderTest, SecondStopFindsNoPath)
{
    start_expecting_success();
    ASSERT_TRUE(recorder.stop_recording().has_value());
    auto again = recorder.stop_recording();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "No recording file path found");
}

// Sleeps to just after the next whole second, so that two starts made now
// fall into the same second.
void wait_for_second_boundary()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    // For example, at 12.400 s ceil gives 13 s, and the sleep lasts until 13.020 s, leaving most
    // of a second before the second in the file name changes.
    auto next = ceil<seconds>(now) + milliseconds(20);
    std::this_thread::sleep_until(next);
}

TEST_F(RecorderTest, StartInTheSameSecondRecordsIntoAFreshFile)
{
    // Without osascript the two starts follow each other within microseconds;
    // a loaded machine may still split them, so a split is tried again.
    remove_osascript();
    std::string first, second;
    // Retries up to three times while the two starts fell into different seconds.
    for (int attempt = 0; attempt < 3 && (first.empty() || first != second); ++attempt) {
        wait_for_second_boundary();
        first = start_expecting_success();
        // Two full buffers written and part of a third still held by the writer.
        mic->probe->deliver(mic->probe->built() - 1, std::vector<float>(2 * 4096 + 1000, 0.5f));
        second = start_expecting_success();
    }
    // Equal paths mean both starts produced the same file name, so the second start has to begin
    // that file afresh.
    ASSERT_EQ(first, second) << "the two starts fell into different seconds";

    const std::size_t latest = mic->probe->built() - 1;
    // latest - 1 is the stream of the first start.
    EXPECT_FALSE(mic->probe->alive(latest - 1)) << "the earlier stream was not released";
    EXPECT_TRUE(mic->probe->played(latest));
    mic->probe->deliver(latest, std::vector<float>(100, -0.5f));
    auto stopped = recorder.stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();

    auto check = read_canonical_recording(*stopped);
    ASSERT_TRUE(check.wav) << check.problem;
    // Only the 100 samples from the new stream remain, each -0.5 converted to -16383; none of the
    // 9192 earlier samples survive, not even the 1000 the writer still held.
    EXPECT_EQ(check.wav->samples, std::vector<std::int16_t>(100, -16383));
}

TEST_F(RecorderTest, StartWhileRecordingReleasesTheEarlierStream)
{
    start_expecting_success();
    mic->probe->deliver(0, {0.5f});
    // A second start without a stop replaces stream 0 with stream 1.
    EXPECT_TRUE(recorder.start_recording(host).has_value());
    EXPECT_FALSE(mic->probe->alive(0));
    EXPECT_TRUE(mic->probe->alive(1));
    // Each start runs the mute script, but a single stop restores only once.
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "mute"}));
    ASSERT_TRUE(recorder.stop_recording().has_value());
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute", "mute", "restore"}));
}

TEST_F(RecorderTest, ConfiguredIdChoosesTheDevice)
{
    auto usb = make_device("USB Mic 2");
    auto speakers = make_device("Speakers", 0);
    host.list = {speakers, mic, usb};
    struct Case {
        std::string id;
        std::shared_ptr<FakeDevice> expected;
    };
    // The index counts Built-in Microphone as 0 and USB Mic 2 as 1, so Speakers is not counted. An
    // unknown index, a name that keeps its spaces, and an empty id all fall back to the default
    // mic.
    const Case cases[] = {
        {"default", mic},       {"device_1_USB_Mic_2", usb}, {"device_0_Built-in_Microphone", mic},
        {"device_5_Gone", mic}, {"device_1_USB Mic 2", mic}, {"", mic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id '" + c.id + "'");
        use_device_id(c.id);
        const std::size_t mic_builds = mic->probe->built();
        const std::size_t usb_builds = usb->probe->built();
        start_expecting_success();
        // Each start builds exactly one stream, and only on the expected device.
        EXPECT_EQ(mic->probe->built() - mic_builds, c.expected == mic ? 1u : 0u);
        EXPECT_EQ(usb->probe->built() - usb_builds, c.expected == usb ? 1u : 0u);
        // Ending the capture between cases means each case's start builds only its own stream.
        recorder.end_capture();
    }
    // Speakers is never opened, whatever id is given.
    EXPECT_EQ(speakers->probe->built(), 0u);
}

TEST_F(RecorderTest, ConfigurationsArePrintedOrTheirErrorAndTheStartGoesOn)
{
    auto two_ranges = std::make_shared<FakeDevice>(FakeDeviceSpec{
        .name = "Two", .configs = std::vector<platform::SupportedInputConfig>{{1, 8000, 96000}, {2, 44100, 48000}}});
    auto unreadable =
        std::make_shared<FakeDevice>(FakeDeviceSpec{.name = "Unreadable", .configs = std::unexpected("no access")});
    const std::pair<std::shared_ptr<FakeDevice>, std::string> cases[] = {
        {two_ranges, "  Config: channels=1, min_sample_rate=8000, max_sample_rate=96000\n"
                     "  Config: channels=2, min_sample_rate=44100, max_sample_rate=48000\n"},
        {unreadable, "Could not get supported input configurations: no access\n"},
    };
    for (const auto& [device, lines] : cases) {
        host.default_device = device;
        CapturedOutput out(CapturedOutput::Stream::Stdout);
        auto started = recorder.start_recording(host);
        std::string printed = out.finish();
        ASSERT_TRUE(started.has_value()) << started.error();
        EXPECT_EQ(printed, "Successfully muted system audio\n" + lines + "Stream playback started successfully\n");
    }
}

} // namespace
