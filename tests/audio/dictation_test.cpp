// stop_recording_and_transcribe in this process: the recording, the model
// lookup, the history record, the pasteboard, the paste and the window.

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/conversion_wav_builder.h"
#include "audio/dictation_common.h"
#include "audio/dictation_fixture.h"
#include "audio/history.h"
#include "audio/recording_wav.h"
#include "audio/transcription_text.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using dictation_test::Clock;
using dictation_test::DictationTest;
using dictation_test::lines_with;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// What the model makes of the tone, found once by transcribing the same
// samples directly.
const std::string& expected_text()
{
    // Computed once: the float tone becomes 16-bit samples via sample_to_i16, is written as a 48
    // kHz mono WAV and transcribed by a separate recorder; a failure throws with its display text,
    // and the next call tries again.
    static const std::string text = [] {
        test_env::TempEnvironment env;
        std::vector<std::int16_t> samples;
        for (float sample : dictation_test::tone_samples())
            samples.push_back(audio::sample_to_i16(sample));
        fs::path wav = env.tmp() / "tone.wav";
        test_env::write_text(wav, test_wav::wav_file({1, 48000, 16}, test_wav::pcm16(samples)));
        audio::AudioRecorder recorder;
        auto text = recorder.transcribe(dictation_test::test_model_path().string(), wav);
        if (!text)
            throw std::runtime_error(text.error().display_text());
        return *text;
    }();
    return text;
}

using Dictation = DictationTest;

TEST_F(Dictation, SuccessStoresPastesHidesAndDeletes)
{
    const std::string& expected = expected_text();
    ASSERT_FALSE(expected.empty());
    const fs::path recording = record_tone();
    // Seconds since the epoch taken before and after the dictation bound the record's timestamp.
    auto before = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();

    auto outcome = run_dictation();
    auto after = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error() << "\n" << outcome.out << outcome.err;
    EXPECT_EQ(*outcome.result, expected);

    // The record names the recording, which is gone, like every temporary file.
    auto history = audio::get_transcription_history();
    ASSERT_TRUE(history.has_value()) << history.error();
    ASSERT_EQ(history->size(), 1u);
    const audio::Transcription& record = history->front();
    // A version 4 UUID: the 13th hex digit is 4 and the 17th is 8, 9, a or b.
    EXPECT_THAT(record.id,
                ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_EQ(record.text, expected);
    EXPECT_EQ(record.model, "Test");
    EXPECT_EQ(record.audio_path, recording.string());
    EXPECT_GE(record.timestamp, before);
    EXPECT_LE(record.timestamp, after);
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_THAT(lirra_audio_files(), IsEmpty());

    // Pasteboard, then the paste at least 100 ms later, then the window 500 ms after that.
    ASSERT_EQ(pasteboard.writes.size(), 1u);
    EXPECT_EQ(pasteboard.writes[0].text, expected);
    auto pastes = paste_calls();
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].argv, test_env::Json::array({"-e", std::string(platform::macos::paste_script())}));
    // Measured from the pasteboard write's stamp to osascript's logged start time.
    EXPECT_GE(pastes[0].at - pasteboard.writes[0].at, 100ms);
    auto hidden = hidden_at();
    ASSERT_TRUE(hidden.has_value());
    EXPECT_GE(*hidden - pastes[0].at, 500ms);
    EXPECT_FALSE(app->is_visible("recorder"));

    // A 44-byte WAV header plus 2 bytes per 16-bit sample: 44 + 2 × 48000 = 96044.
    const std::string size = std::to_string(44 + 2 * dictation_test::tone_samples().size());
    // lines_with keeps only these lines, and ElementsAre demands exactly these in this order.
    EXPECT_THAT(
        lines_with(outcome.out, {"Stopping recording", "Recording stopped", "Audio file size", "Transcription",
                                 "clipboard", "pasted", "Hiding"}),
        ElementsAre("Stopping recording and starting transcription...",
                    "Recording stopped successfully: " + recording.string(), "Audio file size: " + size + " bytes",
                    "Transcription successful! Text length: " + std::to_string(expected.size()) + " characters",
                    "Text copied to clipboard successfully", "Text pasted successfully", "Hiding recorder window"));
    EXPECT_THAT(lines_with(outcome.err, {"Failed"}), IsEmpty());
}

// The text is the result once the record is stored, whatever happens to the
// pasteboard and the paste afterwards.
struct DeliveryCase {
    const char* name;
    bool with_pasteboard;
    std::optional<std::string> write_error;
    enum { Succeeds, ScriptFails, Missing } osascript;
    // Whether the paste is reported done, which also decides whether the window is hidden.
    bool pasted;
    std::vector<std::string> printed;
    std::vector<std::string> errors;
};

// Makes gtest name the case in failure messages.
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class DictationDelivery : public DictationTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DictationDelivery, TextIsReturnedWhateverHappensAfterTheRecord)
{
    const DeliveryCase& c = GetParam();
    pasteboard.error = c.write_error;
    const fs::path recording = record_tone();
    if (c.osascript == DeliveryCase::ScriptFails)
        env.add_program("osascript", "date +%s%N >> '" + (env.root() / "osascript.times").string() + "'\n'"
                                         + (env.bin() / "osascript-log").string() + "' \"$@\"\n"
                                         + "echo 'execution error' >&2\nexit 1");
    if (c.osascript == DeliveryCase::Missing) {
        // Only the stand-in goes: the converter stays reachable along PATH.
        fs::remove(env.bin() / "osascript");
        // The removal must leave no osascript anywhere along PATH.
        ASSERT_FALSE(platform::find_program("osascript").has_value());
    }

    auto outcome = run_dictation(c.with_pasteboard);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(*outcome.result, expected_text());
    EXPECT_EQ(audio::get_transcription_history().value_or(std::vector<audio::Transcription>{}).size(), 1u);
    EXPECT_FALSE(fs::exists(recording));
    // Missing never logs a run, and its case has pasted false anyway.
    EXPECT_EQ(paste_calls().size(), c.pasted && c.osascript != DeliveryCase::Missing ? 1u : 0u);
    EXPECT_EQ(app->is_visible("recorder"), !c.pasted) << "hidden only after a paste";
    EXPECT_EQ(hidden_at().has_value(), c.pasted);
    EXPECT_EQ(lines_with(outcome.out, {"clipboard", "paste", "Hiding"}), c.printed);
    // Standard error also carries the speech engine's own log.
    EXPECT_EQ(lines_with(outcome.err, {"Failed"}), c.errors);
}

// Each case's name becomes its test name through the lambda below.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictationDelivery,
    ::testing::Values(
        DeliveryCase{"ScriptFails",
                     true,
                     std::nullopt,
                     DeliveryCase::ScriptFails,
                     true,
                     {"Text copied to clipboard successfully", "Text pasted successfully", "Hiding recorder window"},
                     {}},
        DeliveryCase{"OsascriptMissing",
                     true,
                     std::nullopt,
                     DeliveryCase::Missing,
                     false,
                     {"Text copied to clipboard successfully"},
                     {"Failed to paste text: Failed to execute AppleScript: No such file or directory (os error 2)"}},
        DeliveryCase{"NoPasteboard", false, std::nullopt, DeliveryCase::Succeeds, false, {}, {}},
        DeliveryCase{"WriteRefused",
                     true,
                     std::string("selection refused"),
                     DeliveryCase::Succeeds,
                     false,
                     {},
                     {"Failed to copy to clipboard: selection refused"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures before the record: the error text, printed, the window hidden, and
// the recording stays or goes as each step leaves it.
TEST_F(Dictation, FailuresBeforeTheRecord)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
        bool recording_kept;
    };
    const fs::path not_a_model = env.root() / "not-a-model.bin";
    test_env::write_text(not_a_model, "not a model");
    const std::vector<Case> cases = {
        {"no active model", [this] { use_model(std::nullopt, {test_model()}); }, "Aucun modèle actif", true},
        {"active model not installed",
         [this] {
             auto other = test_model();
             other.name = "Other";
             use_model("Gone", {other});
         },
         "Modèle 'Gone' introuvable", true},
        {"name matched exactly", [this] { use_model("test", {test_model()}); }, "Modèle 'test' introuvable", true},
        {"transcription fails",
         [&] {
             auto broken = test_model();
             broken.path = not_a_model.string();
             use_model("Test", {broken});
         },
         "Transcription failed: Whisper error: InitError", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shown again each pass, since the previous case hid it.
        ASSERT_TRUE(app->show_window("recorder").has_value());
        // A working registry first, which arrange then changes for its case.
        use_model("Test", {test_model()});
        c.arrange();
        const fs::path recording = record_tone();
        auto outcome = run_dictation();
        ASSERT_FALSE(outcome.result.has_value());
        EXPECT_EQ(outcome.result.error(), c.error);
        EXPECT_THAT(outcome.out, HasSubstr("\n" + c.error + "\nHiding recorder window\n"));
        EXPECT_EQ(fs::exists(recording), c.recording_kept);
        EXPECT_FALSE(app->is_visible("recorder"));
        EXPECT_THAT(pasteboard.writes, IsEmpty());
        EXPECT_THAT(paste_calls(), IsEmpty());
        EXPECT_THAT(outcome.out, Not(HasSubstr("clipboard")));
        // History and converter leftovers are removed between cases, so each case starts clean.
        fs::remove_all(env.home() / ".whisper");
        fs::remove_all(lirra_audio());
    }
    // The default holds one record, so a history that cannot be read fails the check instead of
    // passing as empty.
    EXPECT_THAT(audio::get_transcription_history().value_or(std::vector<audio::Transcription>{{}}), IsEmpty());
}

// The history record is a copy on the side: with no place to store it (a
// file where its folder should be, which not even root can write into), the
// text still reaches the pasteboard and the paste, and is the result; the
// failure is said on standard error, naming the record's file.
TEST_F(Dictation, ARecordThatCannotBeStoredStillDeliversTheText)
{
    fs::create_directories(env.home() / ".whisper");
    // An empty regular file named transcriptions stands where the folder goes, so creating a
    // record inside it fails with ENOTDIR.
    test_env::write_text(env.home() / ".whisper" / "transcriptions", "");
    ASSERT_TRUE(app->show_window("recorder").has_value());
    const fs::path recording = record_tone();

    auto outcome = run_dictation();
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error() << "\n" << outcome.out << outcome.err;
    EXPECT_FALSE(outcome.result->empty());
    ASSERT_EQ(pasteboard.writes.size(), 1u);
    EXPECT_EQ(pasteboard.writes[0].text, *outcome.result);
    EXPECT_EQ(paste_calls().size(), 1u);
    EXPECT_FALSE(app->is_visible("recorder"));
    EXPECT_FALSE(fs::exists(recording));
    // Exactly one stderr line may mention the record, and it names the record's file path.
    const std::vector<std::string> failures = lines_with(outcome.err, {"history record"});
    ASSERT_EQ(failures.size(), 1u) << outcome.err;
    EXPECT_THAT(failures[0], ::testing::MatchesRegex("Failed to save the history record "
                                                     + (env.home() / ".whisper" / "transcriptions").string()
                                                     + "/[0-9a-f-]{36}\\.json: Not a directory \\(os error 20\\)"));
    EXPECT_THAT(outcome.out, Not(HasSubstr("history record")));
}

TEST_F(Dictation, NothingRecorded)
{
    // No recording was started, so stopping fails before any transcription, and the window is
    // still hidden.
    auto outcome = run_dictation();
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "Failed to stop recording: No recording file path found");
    EXPECT_THAT(outcome.out, HasSubstr("\nFailed to stop recording: No recording file path found\n"));
    EXPECT_THAT(outcome.out, Not(HasSubstr("Recording stopped successfully")));
    EXPECT_FALSE(app->is_visible("recorder"));
}

TEST_F(Dictation, TurnIsHeldUntilTheCommandEndsButTheRegistryIsFree)
{
    // Started while the command writes the pasteboard (after its model
    // lookup): the registry answers at once, while another transcription's
    // lookup gets its turn only once the command has ended.
    std::promise<void> registry_read;
    std::future<void> registry_done = registry_read.get_future();
    std::future_status registry = std::future_status::timeout;
    std::thread reader;
    std::thread other;
    std::optional<Clock::time_point> turn_at;
    // Runs inside the dictation's pasteboard write, after its model lookup and before the paste,
    // the waits and the hide.
    pasteboard.on_write = [&] {
        reader = std::thread([&] {
            (void)models.lock();
            registry_read.set_value();
        });
        // Stays timeout if the registry is still held during the write, up to 30 s.
        registry = registry_done.wait_for(30s);
        other = std::thread([&] {
            // Another transcription's lookup, which must wait for the dictation's turn; its time
            // is taken once it returns.
            auto next = audio::lookup_active_model(models);
            turn_at = Clock::now();
        });
    };
    record_tone();
    auto outcome = run_dictation();
    // The threads are made only inside on_write, so this also shows the write happened.
    ASSERT_TRUE(reader.joinable() && other.joinable());
    reader.join();
    other.join();
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(registry, std::future_status::ready) << "the registry is not held through the paste";
    auto hidden = hidden_at();
    ASSERT_TRUE(hidden.has_value() && turn_at.has_value());
    EXPECT_GE(*turn_at, *hidden) << "the turn is held through the paste, its waits and the window";
    // At least the 100 ms before the paste plus the 500 ms before the hide: 100 + 500 = 600 ms
    // after the write's stamp.
    EXPECT_GE(*turn_at - pasteboard.writes.at(0).at, 600ms);
}

} // namespace
