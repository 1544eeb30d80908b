// AudioRecorder::transcribe with a generated random-weight model: the real
// load → convert → decode → segments → text path, its files and its errors.

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/audio_recorder.h"
#include "audio/conversion_wav_builder.h"
#include "config/config.h"
#include "support/test_env.h"
#include "support/tiny_model.h"

namespace {

namespace fs = std::filesystem;
using test_env::CapturedOutput;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The generated model is written once per suite into a mkdtemp folder outside the per-test
// environment, and each test gets a fresh environment.
class Transcription : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern afterwards holds the path of the
        // created folder.
        std::string pattern = (fs::temp_directory_path() / "lirra-model-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_model_dir = pattern;
        test_env::write_test_model(model_path());
    }
    static void TearDownTestSuite()
    {
        // Errors from the removal are ignored, so teardown cannot fail the suite.
        std::error_code ignored;
        fs::remove_all(s_model_dir, ignored);
    }
    static fs::path model_path() { return s_model_dir / "ggml-test.bin"; }

    // The folder where converted audio files are written.
    fs::path lirra_audio() const { return env.tmp() / "lirra_audio"; }

    std::vector<fs::path> lirra_audio_files() const
    {
        std::vector<fs::path> files;
        // A folder that does not exist counts as empty.
        if (fs::exists(lirra_audio()))
            for (const auto& entry : fs::directory_iterator(lirra_audio()))
                files.push_back(entry.path().filename());
        return files;
    }

    fs::path write_audio(const std::string& name, const std::string& bytes) const
    {
        fs::path path = env.tmp() / name;
        test_env::write_text(path, bytes);
        return path;
    }

    static std::string tone_file(test_wav::Format format, double seconds)
    {
        // The frame count is seconds times the sample rate: for example, 0.5 s at 48000 Hz gives
        // 24000 frames of tone, written as 16-bit PCM.
        auto frames = static_cast<std::size_t>(seconds * format.sample_rate);
        return test_wav::wav_file(format, test_wav::pcm16(test_wav::tone(frames, format.sample_rate, format.channels)));
    }

    std::expected<std::string, audio::TranscriptionError> transcribe(const fs::path& audio,
                                                                     const std::string& model = model_path().string())
    {
        // A fresh recorder for every call. The model defaults to the suite's generated model.
        audio::AudioRecorder recorder;
        return recorder.transcribe(model, audio);
    }

    std::string display_error(const fs::path& audio, const std::string& model = model_path().string())
    {
        auto result = transcribe(audio, model);
        // Success here is unexpected: it fails the test, and the helper then returns "".
        EXPECT_FALSE(result.has_value()) << "transcribed: " << *result;
        return result ? std::string() : result.error().display_text();
    }

    // Only the test's bin folder on PATH: the built-in converter is used.
    void without_ffmpeg() const { ::setenv("PATH", env.bin().c_str(), 1); }

    // A stand-in ffmpeg that logs its output path and copies `source` there.
    void ffmpeg_copying(const fs::path& source) const
    {
        // --version exits 0 so the program looks usable. Otherwise the last argument is taken as
        // the output path, appended to ffmpeg.log and used as the destination of the copy. The log
        // path and source are put inside single quotes, so neither may contain one.
        env.add_program("ffmpeg", "if [ \"$1\" = --version ]; then exit 0; fi\n"
                                  "for last; do :; done\n"
                                  "printf '%s\\n' \"$last\" >> '"
                                      + (env.root() / "ffmpeg.log").string()
                                      + "'\n"
                                        "cp '"
                                      + source.string() + "' \"$last\"");
    }

    void set_language(const std::string& language) const
    {
        // Saves settings that differ from the defaults only in the language, which transcribe
        // reads back.
        config::AppConfig settings;
        settings.language = language;
        config::save_config(settings);
    }

    test_env::TempEnvironment env;
    static inline fs::path s_model_dir;
};

// Text of the generated vocabulary: lower-case words, trimmed.
::testing::AssertionResult is_vocabulary_text(const std::string& text)
{
    // regex_match needs the whole text to match, so a leading or trailing space, or any character
    // other than a lower-case letter or space, fails.
    static const std::regex words("[a-z]+( +[a-z]+)*");
    if (std::regex_match(text, words))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not words of the test vocabulary: \"" << text << "\"";
}

TEST_F(Transcription, Mono16kHzIsDecodedInPlace)
{
    // Mono 16 kHz is transcribed as it is: no conversion line is printed, no converted file
    // appears and the input is unchanged. Two runs give the same text.
    std::string bytes = tone_file({1, 16000, 16}, 1.0);
    fs::path audio = write_audio("speech.wav", bytes);
    CapturedOutput printed(CapturedOutput::Stream::Stdout);
    auto first = transcribe(audio);
    auto second = transcribe(audio);
    std::string lines = printed.finish();

    ASSERT_TRUE(first.has_value()) << first.error().display_text();
    EXPECT_TRUE(is_vocabulary_text(*first));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first) << "the same model and audio give the same text";
    EXPECT_THAT(lines, Not(HasSubstr("Converting audio file")));
    EXPECT_THAT(lirra_audio_files(), IsEmpty());
    EXPECT_EQ(test_env::read_text(audio), bytes);
}

TEST_F(Transcription, RecordingIsConvertedBesideTheRecordingsAndRemoved)
{
    fs::path prepared = write_audio("prepared.wav", tone_file({1, 16000, 16}, 1.0));
    auto direct = transcribe(prepared);
    ASSERT_TRUE(direct.has_value()) << direct.error().display_text();

    // The copying ffmpeg hands back the prepared 16 kHz file. If the recording's text then equals
    // the direct text, the converted file is the one that was decoded.
    ffmpeg_copying(prepared);
    std::string recording_bytes = tone_file({1, 48000, 16}, 1.0);
    fs::path recording = write_audio("recording_20250101_093000.wav", recording_bytes);
    auto result = transcribe(recording);
    ASSERT_TRUE(result.has_value()) << result.error().display_text();

    // The converted name is "converted_", then the whole file name, then ".wav", even when the
    // name already ends in .wav.
    fs::path converted = lirra_audio() / "converted_recording_20250101_093000.wav.wav";
    EXPECT_EQ(test_env::read_text(env.root() / "ffmpeg.log"), converted.string() + "\n");
    EXPECT_EQ(*result, *direct) << "the converted file is the one transcribed";
    EXPECT_FALSE(fs::exists(converted));
    EXPECT_THAT(lirra_audio_files(), IsEmpty());
    EXPECT_EQ(test_env::read_text(recording), recording_bytes);
}

TEST_F(Transcription, OtherFormatsGoThroughTheBuiltInConverter)
{
    without_ffmpeg();
    // Without ffmpeg, stereo 16 kHz and mono 44.1 kHz and 48 kHz input each go through the
    // built-in converter. One second gives 16000 output samples, except 16001 from 44100 Hz.
    const std::pair<test_wav::Format, int> cases[] = {
        {{2, 16000, 16}, 16000}, {{1, 44100, 16}, 16001}, {{1, 48000, 16}, 16000}};
    for (const auto& [format, output_samples] : cases) {
        fs::path audio = write_audio("input.wav", tone_file(format, 1.0));
        CapturedOutput printed(CapturedOutput::Stream::Stdout);
        auto result = transcribe(audio);
        std::string lines = printed.finish();
        ASSERT_TRUE(result.has_value()) << result.error().display_text();
        EXPECT_TRUE(is_vocabulary_text(*result));
        EXPECT_THAT(lines, StartsWith("Converting audio file: " + audio.string() + "\n"));
        EXPECT_THAT(lines, HasSubstr("Created " + std::to_string(output_samples) + " output samples\n"));
        EXPECT_THAT(lirra_audio_files(), IsEmpty());
    }
}

TEST_F(Transcription, MissingModelIsReportedBeforeAnythingElseIsRead)
{
    // The audio does not exist either: it is never opened.
    EXPECT_EQ(display_error(env.tmp() / "absent.wav", "models/../none.bin"),
              "IO error: Model file not found: models/../none.bin");
    // No config file was created, which shows the settings were not read.
    EXPECT_FALSE(fs::exists(config::get_config_path())) << "the settings are not read";
}

TEST_F(Transcription, FileThatIsNotAModelCannotBeLoaded)
{
    fs::path not_a_model = env.tmp() / "model.bin";
    test_env::write_text(not_a_model, "this is not a ggml model\n");
    // A file that exists but is not a model fails when the engine initialises, also before the
    // settings are read.
    EXPECT_EQ(display_error(env.tmp() / "absent.wav", not_a_model.string()), "Whisper error: InitError");
    EXPECT_FALSE(fs::exists(config::get_config_path()));
}

TEST_F(Transcription, AudioThatCannotBeReadIsAnAudioProcessingError)
{
    // The OS error text and its number for the missing audio file.
    EXPECT_EQ(display_error(env.tmp() / "absent.wav"),
              "Audio processing error: No such file or directory (os error 2)");
    fs::path text = write_audio("notes.wav", "just some text, long enough to be looked at by the reader\n");
    // Text bytes in a .wav file are refused as audio that cannot be read.
    EXPECT_THAT(display_error(text), StartsWith("Audio processing error: "));
}

TEST_F(Transcription, EmptyDataChunk)
{
    without_ffmpeg();
    fs::path mono16 = write_audio("empty16.wav", test_wav::wav_file({1, 16000, 16}, ""));
    // At 16 kHz an empty data chunk reaches the check for samples. At 48 kHz the built-in
    // converter refuses it first with its own message.
    EXPECT_EQ(display_error(mono16), "IO error: Audio file contains no samples");
    // At 48 kHz the converter refuses it first.
    fs::path mono48 = write_audio("empty48.wav", test_wav::wav_file({1, 48000, 16}, ""));
    EXPECT_EQ(display_error(mono48), "IO error: Audio conversion error: Aucun échantillon trouvé dans le fichier");
}

// Audio shorter than the engine's first window reaches back over (half a
// window and one sample): padded with silence, it is too short for the engine
// to say anything, and nothing is read past the samples.
TEST_F(Transcription, AudioShorterThanTheEnginesWindowGivesAnEmptyText)
{
    // Each count is shorter than the engine's window, and each still succeeds, with an empty text.
    for (std::size_t count : {1, 33, 200}) {
        SCOPED_TRACE(std::to_string(count) + " samples");
        fs::path audio =
            write_audio("short.wav", test_wav::wav_file({1, 16000, 16}, test_wav::pcm16(test_wav::tone(count, 16000))));
        auto result = transcribe(audio);
        ASSERT_TRUE(result.has_value()) << result.error().display_text();
        EXPECT_EQ(*result, "");
    }
}

TEST_F(Transcription, HeaderClaimingMoreSamplesThanPresentUsesThoseThere)
{
    std::string data = test_wav::pcm16(test_wav::tone(16000, 16000));
    fs::path exact = write_audio("exact.wav", test_wav::wav_file({1, 16000, 16}, data));
    // The header of this file states a data size four times the bytes present. Its text must equal
    // that of the exact file.
    fs::path claims_more = write_audio("more.wav", test_wav::wav_file({1, 16000, 16}, data, "", 4 * data.size()));
    auto expected = transcribe(exact);
    auto result = transcribe(claims_more);
    ASSERT_TRUE(expected.has_value()) << expected.error().display_text();
    ASSERT_TRUE(result.has_value()) << result.error().display_text();
    EXPECT_EQ(*result, *expected);
}

TEST_F(Transcription, ConversionFailureLeavesItsFileUntilARetrySucceeds)
{
    fs::path prepared = write_audio("prepared.wav", tone_file({1, 16000, 16}, 1.0));
    fs::path recording = write_audio("recording_20250101_093000.wav", tone_file({1, 48000, 16}, 1.0));
    fs::path converted = lirra_audio() / "converted_recording_20250101_093000.wav.wav";

    // This ffmpeg writes partial output, prints to stderr and exits 1. The error carries its
    // stderr, line end included, and the partial file stays behind.
    env.add_program("ffmpeg", "if [ \"$1\" = --version ]; then exit 0; fi\n"
                              "for last; do :; done\nprintf partial > \"$last\"\n"
                              "echo 'disk full' >&2; exit 1");
    EXPECT_EQ(display_error(recording), "IO error: Audio conversion error: ffmpeg a échoué: disk full\n");
    EXPECT_EQ(test_env::read_text(converted), "partial");

    ffmpeg_copying(prepared);
    // The retry with a working ffmpeg overwrites the partial file and removes it after success.
    auto retry = transcribe(recording);
    ASSERT_TRUE(retry.has_value()) << retry.error().display_text();
    EXPECT_FALSE(fs::exists(converted));
}

TEST_F(Transcription, ConvertedFileThatIsNotWavStaysBehind)
{
    // This ffmpeg exits 0 but writes something that is not WAV. The read error is reported and the
    // converted file is not removed.
    env.add_program("ffmpeg", "if [ \"$1\" = --version ]; then exit 0; fi\n"
                              "for last; do :; done\nprintf 'not audio at all, but not empty' > \"$last\"");
    fs::path recording = write_audio("r.wav", tone_file({1, 48000, 16}, 0.5));
    EXPECT_THAT(display_error(recording), StartsWith("Audio processing error: "));
    EXPECT_TRUE(fs::exists(lirra_audio() / "converted_r.wav.wav"));
}

struct LanguageCase {
    const char* name;
    std::string language;
    std::string engine_says;   // a line the engine prints for it
    std::string engine_silent; // one it must not print
};

// Cases are printed by name, so test output shows the name rather than the struct's bytes.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class TranscriptionLanguage : public Transcription, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(TranscriptionLanguage, ReachesTheEngine)
{
    const LanguageCase& c = GetParam();
    set_language(c.language);
    fs::path audio = write_audio("speech.wav", tone_file({1, 16000, 16}, 1.0));
    // The engine logs to stderr. engine_says must appear in that log and engine_silent must not.
    CapturedOutput engine_log(CapturedOutput::Stream::Stderr);
    auto result = transcribe(audio);
    std::string log = engine_log.finish();
    ASSERT_TRUE(result.has_value()) << result.error().display_text();
    EXPECT_THAT(log, HasSubstr(c.engine_says));
    EXPECT_THAT(log, Not(HasSubstr(c.engine_silent)));
}

// auto and the empty text lead to language detection. fr and french are accepted, and the model
// loads without detection.
INSTANTIATE_TEST_SUITE_P(Settings, TranscriptionLanguage,
                         ::testing::Values(LanguageCase{"Auto", "auto", "auto-detected language", "unknown language"},
                                           LanguageCase{"French", "fr", "whisper_model_load", "auto-detected language"},
                                           // the engine's list holds full names too
                                           LanguageCase{"FullName", "french", "whisper_model_load",
                                                        "auto-detected language"},
                                           // the empty text is the engine's own way of asking for detection
                                           LanguageCase{"Empty", "", "auto-detected language", "unknown language"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedLanguage {
    const char* name;
    std::string language;
    std::string error;
};

void PrintTo(const RefusedLanguage& c, std::ostream* os) { *os << c.name; }

class RefusedTranscriptionLanguage : public Transcription, public ::testing::WithParamInterface<RefusedLanguage> {};

TEST_P(RefusedTranscriptionLanguage, FailsBeforeTheEngineSeesIt)
{
    // A refused setting fails with an IO error, and the engine never logs an unknown language.
    const RefusedLanguage& c = GetParam();
    set_language(c.language);
    fs::path audio = write_audio("speech.wav", tone_file({1, 16000, 16}, 0.5));
    CapturedOutput engine_log(CapturedOutput::Stream::Stderr);
    std::string error = display_error(audio);
    std::string log = engine_log.finish();
    EXPECT_EQ(error, c.error);
    EXPECT_THAT(log, Not(HasSubstr("unknown language")));
}

// The ending of every message for an unknown language setting.
const std::string expected_languages = "\" (expected auto or a language code such as en or fr)";

// A long value is shown as its first 32 bytes, an ellipsis and its length in bytes. A NUL inside
// the value gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedTranscriptionLanguage,
    ::testing::Values(
        // only the exact lower-case word means detection
        RefusedLanguage{"Capitalised", "Auto", "IO error: Unknown language setting: \"Auto" + expected_languages},
        RefusedLanguage{"UnknownCode", "xx", "IO error: Unknown language setting: \"xx" + expected_languages},
        // long enough to overflow the engine's log line
        RefusedLanguage{"VeryLong", std::string(5000, 'a'),
                        "IO error: Unknown language setting: \"" + std::string(32, 'a') + "… (5000 bytes)"
                            + expected_languages},
        RefusedLanguage{"WithNul", std::string("f\0r", 3), "IO error: Language setting contains a NUL character"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
