// The pieces of a transcription that need no model: thread counts, the
// joining and trimming of segments, the converted file's name, error texts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/error.h"
#include "audio/temp_audio.h"
#include "audio/transcription_text.h"
#include "platform/utilities/text.h"
#include "support/test_env.h"

namespace {

using namespace audio;

TEST(TranscriptionThreads, HalfTheProcessorsRoundedUp)
{
    // Half the processor count, rounded up: for example, 11 gives 6. Zero and negative counts give
    // 1.
    const std::pair<long, int> table[] = {{1, 1}, {2, 1}, {3, 2}, {8, 4}, {10, 5}, {11, 6}, {0, 1}, {-4, 1}};
    for (auto [processors, threads] : table)
        EXPECT_EQ(transcription_thread_count(processors), threads) << processors << " processors";
    // The count reported by the system is at least 1.
    EXPECT_GE(configured_processors(), 1);
}

// Each segment is appended in turn, then Unicode whitespace is trimmed from both ends only.
std::string join_and_trim(const std::vector<const char*>& segments)
{
    std::string joined;
    for (const char* segment : segments)
        append_segment_text(joined, segment);
    return std::string(platform::trim_unicode_whitespace(joined));
}

TEST(TranscriptionSegments, JoinedWithASpaceAndTrimmed)
{
    struct Case {
        std::vector<const char*> segments;
        std::string text;
    };
    // append_segment_text puts one space between segments, so segments that each begin with a
    // space end up two apart. Null and invalid UTF-8 segments add nothing, not even a space.
    // Segments holding only whitespace give an empty text.
    const Case cases[] = {
        // whisper's segments begin with a space: two spaces between them
        {{" Hello", " world"}, "Hello  world"},
        {{"one", "two", "three"}, "one two three"},
        {{" Bonjour"}, "Bonjour"},
        {{}, ""},
        {{"   ", "\t\n"}, ""},
        // missing texts and invalid UTF-8 are left out
        {{" a", nullptr, " b"}, "a  b"},
        {{" a", "bad \xC3(", " c"}, "a  c"},
        // text inside is kept as it is
        {{" x\u00A0 y "}, "x\u00A0 y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(join_and_trim(c.segments), c.text);
}

TEST(TranscriptionPaths, ConvertedFileSitsInLirraAudio)
{
    test_env::TempEnvironment env;
    std::filesystem::path folder = env.tmp() / "lirra_audio";
    // The folder sits under the environment's temporary directory.
    EXPECT_EQ(lirra_audio_dir(), folder);
    // The name is "converted_" plus the file name plus ".wav". A path with no file name gives
    // "converted_.wav", and a byte that is not valid UTF-8 comes out as the three bytes shown.
    EXPECT_EQ(converted_audio_path("/x/recording_20250101_093000.wav"),
              folder / "converted_recording_20250101_093000.wav.wav");
    EXPECT_EQ(converted_audio_path("memo"), folder / "converted_memo.wav");
    EXPECT_EQ(converted_audio_path("/some/folder/"), folder / "converted_.wav");
    EXPECT_EQ(converted_audio_path("/x/r\xFF.wav"), folder / "converted_r\xEF\xBF\xBD.wav.wav");
}

TEST(TranscriptionErrors, DisplayTexts)
{
    struct Case {
        TranscriptionError error;
        std::string text;
    };
    // from_full_result names the codes -1, 7 and 8. Other codes, such as -6 and 3, become
    // GenericError with the number.
    const Case cases[] = {
        {TranscriptionError::whisper(WhisperError::init_error()), "Whisper error: InitError"},
        {TranscriptionError::whisper(WhisperError::from_full_result(-1)),
         "Whisper error: UnableToCalculateSpectrogram"},
        {TranscriptionError::whisper(WhisperError::from_full_result(7)), "Whisper error: FailedToEncode"},
        {TranscriptionError::whisper(WhisperError::from_full_result(8)), "Whisper error: FailedToDecode"},
        {TranscriptionError::whisper(WhisperError::from_full_result(-6)), "Whisper error: GenericError(-6)"},
        {TranscriptionError::whisper(WhisperError::from_full_result(3)), "Whisper error: GenericError(3)"},
        {TranscriptionError::audio_processing("Format not recognised."),
         "Audio processing error: Format not recognised."},
        {TranscriptionError::io(IoError::Kind::NotFound, "Model file not found: m.bin"),
         "IO error: Model file not found: m.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.display_text(), c.text);
}

} // namespace
