/*
 * Drives the real AudioRecorder against a virtual microphone run by PulseServer, playing a
 * synthesized speech file into it and checking the WAV files the recorder leaves behind. Before
 * each test, the fixture starts the server and writes the speech file. Each test starts a
 * recording and waits until the file grows past its 44-byte canonical WAV header, which shows the
 * capture is running. It then plays, switches recordings or takes devices away, and stops.
 * Recordings are compared with the source by the span between the first and last loud sample,
 * which does not depend on when the speech began inside the recording.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/audio_recorder.h"
#include "audio/input_devices.h"
#include "audio/recorder_pulse_server.h"
#include "audio/recorder_wav_check.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using recorder_pulse::PulseServer;
using recorder_wav_check::read_canonical_recording;
using test_env::CapturedOutput;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Frames per second of the recorded mono file; extents, windows and expected lengths below are all
// converted with this rate.
constexpr double rate = 48000;
// Frames in one capture buffer, used as the unit of tolerance for frames still in flight when the
// stop comes.
constexpr double buffer_frames = 4096;
// Clearly above the exact zeros the virtual microphone gives in silence.
constexpr int loud = 1000;

// About 3.8 seconds of speech.
const char* const speech_text = "Hello, this is the recorder test, speaking into the microphone.";

// From the first sample above `loud` to the last one, in seconds.
double loud_extent(const std::vector<std::int16_t>& samples, double sample_rate)
{
    // `first` starts at size() as the "nothing loud" marker, and `last` is overwritten by every
    // loud sample, so it ends on the final one.
    std::size_t first = samples.size(), last = 0;
    for (std::size_t k = 0; k < samples.size(); ++k)
        if (std::abs(samples[k]) > loud) {
            first = std::min(first, k);
            last = k;
        }
    // Example: loud samples from index 4800 to 52800 at 48000 Hz give (52800 − 4800) / 48000 = 1.0
    // s; with no loud sample the result is 0.
    return first < samples.size() ? static_cast<double>(last - first) / sample_rate : 0.0;
}

// Root mean square of the samples in [from_seconds, to_seconds), converted to indexes with the
// recorded `rate`, not a caller's rate.
double rms_between(const std::vector<std::int16_t>& samples, double from_seconds, double to_seconds)
{
    auto from = static_cast<std::size_t>(from_seconds * rate), to = static_cast<std::size_t>(to_seconds * rate);
    double sum = 0;
    // Stops at the end of the vector, yet the division below uses the full requested count, so a
    // window past the end counts its missing samples as silence.
    for (std::size_t k = from; k < to && k < samples.size(); ++k)
        sum += static_cast<double>(samples[k]) * samples[k];
    // An empty or reversed window gives 0 instead of a division by zero.
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

struct SourceSound {
    std::vector<std::int16_t> samples;
    double sample_rate = 0;
};

// Reads every frame as 16-bit integers through libsndfile, with channels interleaved; a file that
// cannot be opened gives an empty sound with rate 0, which the test's check on the rate catches.
SourceSound read_source(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    // Sized as frames × channels because sf_read_short counts individual samples, not frames.
    SourceSound sound{std::vector<std::int16_t>(static_cast<std::size_t>(info.frames * info.channels)),
                      static_cast<double>(info.samplerate)};
    sf_read_short(file, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()));
    sf_close(file);
    return sound;
}

class RecorderCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own server under the temporary home; a fatal assertion in SetUp skips
        // the test body, so the body may rely on `pulse` and `speech`.
        auto started = PulseServer::start(env.home());
        ASSERT_TRUE(started.has_value()) << "the virtual microphone is needed for this test: " << started.error();
        pulse = std::move(*started);
        auto made = recorder_pulse::make_speech(speech, speech_text);
        ASSERT_TRUE(made.has_value()) << made.error();
    }

    // When the first captured buffer reached the file: the capture starts up
    // to a few seconds after the stream is played.
    std::optional<Clock::time_point> wait_for_samples(const fs::path& path)
    {
        // Polls every 2 ms for up to 30 s; a size above 44 bytes means at least one sample follows
        // the header.
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline) {
            std::error_code ignored;
            // Without the error code, file_size would throw while the file does not exist yet;
            // with it, a failure returns the largest value, which is above 44, so `!ignored` is
            // needed too.
            if (fs::file_size(path, ignored) > 44 && !ignored)
                return Clock::now();
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    // Declared before `speech`, which is initialized from env.root(); members initialize in
    // declaration order, so this order must stay.
    test_env::TempEnvironment env;
    std::unique_ptr<PulseServer> pulse;
    const fs::path speech = env.root() / "speech.wav";
    // Declared last, so it is destroyed first, before the server and the temporary environment go.
    audio::AudioRecorder recorder;
};

TEST_F(RecorderCaptureTest, RecordsSpeechFromTheMicrophoneIntoACanonicalWavFile)
{
    // Both streams are captured from before the start, so any library output during the start or
    // the stop is seen.
    CapturedOutput err(CapturedOutput::Stream::Stderr);
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto started = recorder.start_recording();
    // Stdout is finished right after the start, so only the start's lines are matched below;
    // stderr stays captured until after the stop.
    std::string start_printed = out.finish();
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_NE(start_printed.find("  Config: channels=1, min_sample_rate="), std::string::npos) << start_printed;
    EXPECT_NE(start_printed.find("Stream playback started successfully\n"), std::string::npos) << start_printed;

    // Plays only after the first buffer reached the file, so the speech cannot begin before the
    // capture runs.
    auto first_samples = wait_for_samples(*started);
    ASSERT_TRUE(first_samples) << "no captured sample reached the file";
    auto played = pulse->play(speech);
    ASSERT_TRUE(played.has_value()) << played.error();
    std::this_thread::sleep_for(500ms);
    // Taken before the stop call, so the stop's own latency is not counted in the expected length.
    const auto stop_time = Clock::now();
    auto stopped = recorder.stop_recording();
    EXPECT_EQ(err.finish(), "") << "the audio libraries' chatter reached standard error";

    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->string(), *started);
    auto check = read_canonical_recording(*stopped);
    ASSERT_TRUE(check.wav) << check.problem;
    const auto& samples = check.wav->samples;

    // As long as the capture ran: its first buffer plus the time until the
    // stop, less what was still in flight, more when the first buffer came late.
    const double captured = std::chrono::duration<double>(stop_time - *first_samples).count();
    // Example: 5.0 s captured gives 5.0 × 48000 + 4096 = 244096 frames; the checks accept 244096 −
    // 12288 = 231808 up to 244096 + 24000 = 268096.
    const double expected_frames = captured * rate + buffer_frames;
    EXPECT_GE(static_cast<double>(samples.size()), expected_frames - 3 * buffer_frames) << "seconds " << captured;
    EXPECT_LE(static_cast<double>(samples.size()), expected_frames + 0.5 * rate) << "seconds " << captured;

    // The speech is in it, at its own length: the samples are 48 kHz mono.
    const auto source = read_source(speech);
    // Catches a speech file that read_source could not open.
    ASSERT_GT(source.sample_rate, 0);
    const double source_extent = loud_extent(source.samples, source.sample_rate);
    const double recorded_extent = loud_extent(samples, rate);
    // Ensures the source has over 2 s of loud sound, so a near-silent recording could not pass the
    // comparison by matching a near-zero extent.
    ASSERT_GT(source_extent, 2.0);
    // Extents are compared instead of positions because the speech starts at an unknown point in
    // the recording; a wrong rate or dropped buffers would stretch or shrink the span beyond 0.1
    // s.
    EXPECT_NEAR(recorded_extent, source_extent, 0.1);
    int peak = 0;
    std::size_t first_loud = samples.size();
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // int{} makes both arguments of std::max the same type.
        peak = std::max(peak, std::abs(int{samples[k]}));
        if (std::abs(samples[k]) > loud && first_loud == samples.size())
            first_loud = k;
    }
    EXPECT_GT(peak, 8 * loud);
    const double speech_start = static_cast<double>(first_loud) / rate;
    // The mean loudness over the whole speech span, starting at its first loud sample, must stay
    // above `loud`, so a few isolated spikes cannot pass.
    EXPECT_GT(rms_between(samples, speech_start, speech_start + recorded_extent), loud);
}

// Sleeps past the next whole second, so that the next recording gets a name
// of its own.
void wait_for_next_second()
{
    // Recording names carry a per-second stamp; example: at 7.3 s past a whole second this sleeps
    // until 8.05 s.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now()) + 50ms);
}

TEST_F(RecorderCaptureTest, StartWhileRecordingCompletesTheEarlierFile)
{
    auto first = recorder.start_recording();
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(wait_for_samples(*first));
    wait_for_next_second();

    auto second = recorder.start_recording();
    ASSERT_TRUE(second.has_value()) << second.error();
    // Different names show that a new file was made; the wait above is what allows this.
    ASSERT_NE(*first, *second);
    EXPECT_EQ(recorder.recording_path.lock()->value(), *second);

    // Read with no stop in between: the second start must already have finalized the earlier
    // file's header.
    auto earlier = read_canonical_recording(*first);
    ASSERT_TRUE(earlier.wav) << "the earlier file is not complete: " << earlier.problem;
    EXPECT_FALSE(earlier.wav->samples.empty());
    const auto earlier_size = fs::file_size(*first);

    ASSERT_TRUE(wait_for_samples(*second));
    auto played = pulse->play(speech);
    ASSERT_TRUE(played.has_value()) << played.error();
    // Checked after the speech played into the second recording: an unchanged size shows the first
    // stream no longer writes.
    EXPECT_EQ(fs::file_size(*first), earlier_size) << "the earlier stream still writes";

    auto stopped = recorder.stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->string(), *second);
    auto check = read_canonical_recording(*stopped);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_GT(loud_extent(check.wav->samples, rate), 2.0);
}

// Standard error sent into a file that can be read while it is written, for
// a line that the audio thread prints at a moment of its own.
class StderrFile {
public:
    // Flushes first so that buffered text does not land in the file, keeps a duplicate of the
    // original descriptor for the destructor, then points descriptor 2 at the file; the dup2 copy
    // keeps the file open after fd is closed.
    explicit StderrFile(fs::path file) : m_file(std::move(file))
    {
        std::fflush(stderr);
        int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrFile()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    // Rereads the whole file every 20 ms until `text` appears or the timeout passes.
    bool wait_for(const std::string& text, std::chrono::seconds timeout) const
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (this->text().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string text() const { return test_env::read_text(m_file); }

private:
    fs::path m_file;
    int m_saved = -1;
};

// A microphone listed, then unplugged before its stream is built: the build
// fails with the server's reason and lets go of both callbacks at once.
TEST_F(RecorderCaptureTest, SourceGoneBeforeTheBuildFailsItAndReleasesTheCallbacks)
{
    // The fixture's server offers exactly one microphone, listed here while it still exists.
    auto devices = platform::default_audio_host().devices();
    ASSERT_TRUE(devices.has_value()) << devices.error();
    ASSERT_EQ(devices->size(), 1u);
    // Removed after listing, so the held device refers to a source that the server no longer has.
    ASSERT_TRUE(pulse->remove_microphones().has_value());

    // Both callbacks capture `held`; a use count of 1 afterwards means the failed build destroyed
    // both copies instead of keeping them.
    auto held = std::make_shared<int>(0);
    auto built = devices->front()->build_input_stream(
        {1, 48000, 4096}, [held](std::span<const float>) {}, [held](const platform::StreamError&) {});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), "No such entity");
    EXPECT_EQ(held.use_count(), 1);
}

// A microphone unplugged, or the whole sound system gone, during a recording.
// An unplugged microphone leaves a recording that stops as usual; the sound
// system's end makes the stop say that the recording was cut short.
struct GoneCase {
    const char* name;
    // Runs in the test body; an ASSERT inside it marks the test failed but only returns from this
    // function.
    void (*take_away)(PulseServer& pulse);
    // The exact line expected on standard error, newline included.
    const char* report;
    const char* stop_error; // before the kept file's name; nothing: the stop succeeds
};

// Makes gtest print a case by its name instead of by its raw bytes.
void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

class DeviceGoesAway : public RecorderCaptureTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGoesAway, IsReportedOnceAndTheStopKeepsWhatWasRecorded)
{
    auto started = recorder.start_recording();
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(wait_for_samples(*started));
    // Lets capture build up so the kept file holds at least one full buffer.
    std::this_thread::sleep_for(300ms);

    // Redirected only now, so only the lines printed from the removal on are examined.
    StderrFile err(env.root() / "stderr.txt");
    GetParam().take_away(*pulse);
    const std::string report = GetParam().report;
    // The audio thread prints the report whenever it likes, hence polling for up to 30 s.
    ASSERT_TRUE(err.wait_for(report, 30s)) << "stderr: " << err.text();
    // After the report, the recorder still counts as recording and keeps its stream; only the stop
    // ends both.
    EXPECT_TRUE(*recorder.is_recording.lock());
    EXPECT_TRUE(recorder.stream.lock()->get() != nullptr);
    // The stop must not add samples after the report, so the size is compared later.
    const auto size_when_reported = fs::file_size(*started);

    auto stopped = recorder.stop_recording();
    const fs::path recording = *started;
    if (GetParam().stop_error == nullptr) {
        ASSERT_TRUE(stopped.has_value()) << stopped.error();
        EXPECT_EQ(*stopped, recording);
    } else {
        ASSERT_FALSE(stopped.has_value()) << "a recording cut short was handed over as whole";
        // The error is the case's prefix followed by the path of the kept file.
        EXPECT_EQ(stopped.error(), GetParam().stop_error + recording.string());
    }
    EXPECT_EQ(fs::file_size(recording), size_when_reported);
    auto check = read_canonical_recording(recording);
    ASSERT_TRUE(check.wav) << check.problem;
    EXPECT_GE(check.wav->samples.size(), static_cast<std::size_t>(buffer_frames));
    // Reported once, by the stream that stopped by itself, not again by the stop.
    const std::string prefix = "Audio recording error: ";
    // The first and last positions coincide only when the prefix occurs once, since wait_for
    // already found it.
    EXPECT_EQ(err.text().find(prefix), err.text().rfind(prefix)) << err.text();
}

// Two cases, named by the lambda at the end; only the server's end gives the stop an error.
INSTANTIATE_TEST_SUITE_P(
    Capture, DeviceGoesAway,
    ::testing::Values(GoneCase{"MicrophoneUnplugged",
                               [](PulseServer& pulse) { ASSERT_TRUE(pulse.remove_microphones().has_value()); },
                               "Audio recording error: the input stream stopped by itself: the device is no longer "
                               "available\n",
                               nullptr},
                      GoneCase{"SoundServerEnds", [](PulseServer& pulse) { pulse.kill_now(); },
                               "Audio recording error: the input stream stopped by itself: the sound server went away "
                               "(Connection terminated)\n",
                               "Recording cut short: the input stream stopped by itself: the sound server went away "
                               "(Connection terminated); what was captured before is kept in "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
