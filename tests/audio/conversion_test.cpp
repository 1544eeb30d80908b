// convert_audio_to_16khz on files: the common start, the ffmpeg route with
// stand-in programs (and the real ffmpeg when installed), the built-in route.

#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/conversion.h"
#include "audio/conversion_wav_builder.h"
#include "audio/wav_reader.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using audio::convert_audio_to_16khz;
using test_env::CapturedOutput;
using test_env::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes the last argument's file with `output` unless asked for the version.
std::string ffmpeg_body(const std::string& output, int exit_code = 0, const std::string& error_text = "")
{
    return "if [ \"$1\" = --version ]; then echo 'ffmpeg version stand-in'; exit 0; fi\n"
           "for last; do :; done\n"
           "printf '%s' '"
           + output
           + "' > \"$last\"\n"
             "printf '%s' '"
           + error_text
           + "' >&2\n"
             "exit "
           + std::to_string(exit_code);
}

// Each test gets its own TempEnvironment, so the input, output, bin folder and call logs are fresh
// for every test.
class Conversion : public ::testing::Test {
protected:
    fs::path input() const { return env.tmp() / "in.wav"; }
    fs::path output() const { return env.tmp() / "out.wav"; }

    // Only the test's own bin folder on PATH: no ffmpeg unless a test adds one.
    void without_system_programs() const { ::setenv("PATH", env.bin().c_str(), 1); }

    void write_input(const std::string& bytes) const { test_env::write_text(input(), bytes); }

    // Holds 30 mono 16-bit samples at 48 kHz, making 44 + 60 = 104 bytes, which the "File size:
    // 104 bytes" lines expect. At ratio 3 the built-in route turns them into 10 samples, a 64-byte
    // file.
    std::string mono48k() const { return test_wav::wav_file({1, 48000, 16}, test_wav::pcm16(test_wav::ramp(30))); }

    test_env::TempEnvironment env;
};

// The error joins the French prefix with the system message and its OS error code; here the code
// is 2, for a file that does not exist.
TEST_F(Conversion, UnreadableInputIsReportedWithTheSystemError)
{
    auto result = convert_audio_to_16khz(env.tmp() / "missing.wav", output());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Erreur lors de la lecture du fichier: No such file or directory (os error 2)");
}

// 43 bytes is one byte short of the 44-byte header. The empty call log shows the size check runs
// before ffmpeg is even probed.
TEST_F(Conversion, InputBelow44BytesIsRefusedBeforeFfmpegIsAsked)
{
    env.add_logging_program("ffmpeg");
    write_input(std::string(43, 'x'));
    auto result = convert_audio_to_16khz(input(), output());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Fichier WAV trop petit");
    EXPECT_TRUE(env.calls("ffmpeg").empty());
}

// Two logged calls are expected, in order: the `--version` probe, then input, 16000 Hz, one
// channel, `-y` and output.
TEST_F(Conversion, FfmpegGetsTheProbeAndThenTheConversionArguments)
{
    // The logging stand-in writes no output, so the check of the output fails.
    env.add_logging_program("ffmpeg");
    write_input(mono48k());
    auto result = convert_audio_to_16khz(input(), output());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Erreur lors de la vérification du fichier de sortie: No such file or directory (os error 2)");

    auto calls = env.calls("ffmpeg");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["argv"], Json::array({"--version"}));
    EXPECT_EQ(calls[1]["argv"],
              Json::array({"-i", input().string(), "-ar", "16000", "-ac", "1", "-y", output().string()}));
}

TEST_F(Conversion, FfmpegRouteReportsItsProgress)
{
    env.add_program("ffmpeg", ffmpeg_body("converted"));
    write_input(mono48k());
    CapturedOutput printed(CapturedOutput::Stream::Stdout);
    auto result = convert_audio_to_16khz(input(), output());
    std::string lines = printed.finish();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(test_env::read_text(output()), "converted");
    EXPECT_EQ(lines, "Converting audio file: " + input().string() + "\n"
                         + "File size: 104 bytes\n"
                           "Using ffmpeg for conversion\n"
                           "Running ffmpeg conversion: "
                         + input().string() + " -> " + output().string() + "\n"
                         + "Conversion successful: output file size is 9 bytes\n");
}

TEST_F(Conversion, FfmpegFailureCarriesItsErrorOutputAndSkipsTheBuiltInRoute)
{
    env.add_program("ffmpeg", "if [ \"$1\" = --version ]; then exit 3; fi\n"
                              "printf 'in.wav: Invalid data \\377found\\n' >&2\nexit 1");
    write_input(mono48k());
    auto result = convert_audio_to_16khz(input(), output());
    ASSERT_FALSE(result.has_value());
    // A failing probe still counts as available; invalid UTF-8 is replaced.
    EXPECT_EQ(result.error(), "ffmpeg a échoué: in.wav: Invalid data \xEF\xBF\xBD"
                              "found\n");
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(Conversion, EmptyFfmpegOutputIsAnError)
{
    env.add_program("ffmpeg", ffmpeg_body(""));
    write_input(mono48k());
    auto result = convert_audio_to_16khz(input(), output());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Le fichier converti est vide");
}

// The 0xFF byte makes the path invalid UTF-8. The logged argv shows the path bytes reach ffmpeg as
// they are, not rewritten like the printed text.
TEST_F(Conversion, PathsReachFfmpegUnchangedEvenWhenNotUtf8)
{
    env.add_logging_program("ffmpeg");
    fs::path odd_input = env.tmp() / "in\xFF.wav";
    test_env::write_text(odd_input, mono48k());
    CapturedOutput printed(CapturedOutput::Stream::Stdout);
    (void)convert_audio_to_16khz(odd_input, output());
    std::string lines = printed.finish();

    auto calls = env.calls("ffmpeg");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["argv"][1].get<std::string>(), odd_input.string());
    // The printed line is text: the odd byte shows as U+FFFD.
    EXPECT_THAT(lines, HasSubstr("Converting audio file: " + (env.tmp() / "in\xEF\xBF\xBD.wav").string() + "\n"));
}

// With PATH holding only the empty bin folder, no ffmpeg is found. The file written must be byte
// for byte what resample_wav_to_16khz makes from the same input. The progress lines are the
// route's own lines, followed by the converter's lines.
TEST_F(Conversion, WithoutFfmpegTheBuiltInConverterWritesTheOutput)
{
    without_system_programs();
    write_input(mono48k());
    CapturedOutput printed(CapturedOutput::Stream::Stdout);
    auto result = convert_audio_to_16khz(input(), output());
    std::string lines = printed.finish();
    ASSERT_TRUE(result.has_value()) << result.error();

    auto expected = audio::resample_wav_to_16khz(mono48k());
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(test_env::read_text(output()), *expected);
    EXPECT_THAT(lines, StartsWith("Converting audio file: " + input().string()
                                  + "\nFile size: 104 bytes\n"
                                    "ffmpeg not found, using fallback conversion method\n"
                                    "Using fallback conversion method\n"
                                    "WAV header: channels=1, sample_rate=48000, bits_per_sample=16\n"));
    EXPECT_THAT(lines, HasSubstr("Created 10 output samples\n"
                                 "Conversion completed: output file size is 64 bytes\n"));
}

// The file is found on PATH but cannot be run. The conversion still succeeds through the built-in
// route, shown by the 64-byte output: 10 samples of 2 bytes after the header.
TEST_F(Conversion, FfmpegThatCannotBeStartedMeansTheBuiltInRoute)
{
    without_system_programs();
    test_env::write_text(env.bin() / "ffmpeg", "#!/bin/sh\nexit 0\n"); // not executable
    write_input(mono48k());
    auto result = convert_audio_to_16khz(input(), output());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(fs::file_size(output()), 44u + 2 * 10);
}

// The missing parent folder makes the write fail. The system message is reported with the write
// prefix.
TEST_F(Conversion, BuiltInRouteReportsAnUnwritableOutput)
{
    without_system_programs();
    write_input(mono48k());
    auto result = convert_audio_to_16khz(input(), env.tmp() / "no-such-folder" / "out.wav");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Erreur lors de l'écriture du fichier de sortie: No such file or directory (os error 2)");
}

// The old 5000-byte file ends at 64 bytes, so the output is truncated, not overwritten only at its
// start.
TEST_F(Conversion, BuiltInRouteReplacesAnExistingOutput)
{
    without_system_programs();
    test_env::write_text(output(), std::string(5000, 'o'));
    write_input(mono48k());
    ASSERT_TRUE(convert_audio_to_16khz(input(), output()).has_value());
    EXPECT_EQ(fs::file_size(output()), 44u + 2 * 10);
}

// A 32-bit float input is refused with the built-in converter's own error. The input file stays
// unchanged and no output file is created.
TEST_F(Conversion, BuiltInRefusalLeavesTheInputInPlace)
{
    without_system_programs();
    std::string float_file = test_wav::wav_file({1, 48000, 32, 3}, std::string(64, '\0'));
    write_input(float_file);
    auto result = convert_audio_to_16khz(input(), output());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Format non pris en charge: 1 canaux, 32 bits");
    EXPECT_EQ(test_env::read_text(input()), float_file);
    EXPECT_FALSE(fs::exists(output()));
}

// Runs only when a real ffmpeg is on PATH. One second of stereo at 48 kHz should give about 16000
// mono samples at 16 kHz; the tolerance of 16 samples allows for ffmpeg's resampler edges.
TEST_F(Conversion, RealFfmpegMakes16kHzMono)
{
    if (!platform::find_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::int16_t> stereo = test_wav::tone(48000, 48000, 2);
    write_input(test_wav::wav_file({2, 48000, 16}, test_wav::pcm16(stereo)));
    auto result = convert_audio_to_16khz(input(), output());
    ASSERT_TRUE(result.has_value()) << result.error();

    auto reader = audio::WavReader::open(output());
    ASSERT_TRUE(reader.has_value()) << reader.error();
    EXPECT_EQ(reader->format().channels, 1);
    EXPECT_EQ(reader->format().sample_rate, 16000);
    EXPECT_EQ(reader->format().bits_per_sample, 16);
    EXPECT_NEAR(static_cast<double>(reader->sample_count()), 16000.0, 16.0);
}

} // namespace
