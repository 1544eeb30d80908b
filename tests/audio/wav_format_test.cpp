// The format a WAV file declares, as the WAV reader and the recording check
// see it: both read the same header facts, whatever the sample encoding.

#include <string>

#include <gtest/gtest.h>

#include "audio/conversion_wav_builder.h"
#include "audio/recording_wav.h"
#include "audio/wav_reader.h"
#include "support/test_env.h"

namespace {

// One encoding to try: the name labels the test case, the format is what the builder writes into
// the header, and bits is the bit depth both readers must report back.
struct EncodingCase {
    std::string name;
    test_wav::Format format;
    int bits;
};

// Google Test prints a parameter with this overload when a case fails, so the case shows up by its
// name rather than as raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class WavHeaderFormat : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(WavHeaderFormat, ReaderAndRecordingCheckAgree)
{
    test_env::TempEnvironment env;
    const EncodingCase& c = GetParam();
    auto path = env.tmp() / "in.wav";
    // The data chunk holds 16 whole frames: channels times bytes per sample times 16. For
    // pcm8_stereo that is 2 × 1 × 16 = 32 bytes; for pcm24 it is 1 × 3 × 16 = 48.
    std::size_t bytes = static_cast<std::size_t>(c.format.channels) * (c.format.bits / 8) * 16;
    test_env::write_text(path, test_wav::wav_file(c.format, std::string(bytes, '\x11')));

    // read_wav_spec is one reader of the header; the same file is opened again with WavReader
    // below, and both must report the same channels, rate and bit depth.
    auto spec = audio::read_wav_spec(path);
    ASSERT_TRUE(spec.has_value()) << spec.error();
    EXPECT_EQ(spec->channels, c.format.channels);
    EXPECT_EQ(spec->sample_rate, static_cast<int>(c.format.sample_rate));
    EXPECT_EQ(spec->bits_per_sample, c.bits);

    auto reader = audio::WavReader::open(path);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    EXPECT_EQ(reader->format().channels, c.format.channels);
    EXPECT_EQ(reader->format().sample_rate, static_cast<int>(c.format.sample_rate));
    EXPECT_EQ(reader->format().bits_per_sample, c.bits);
}

// In every case the third format field equals the expected bits, so the header's bit depth must
// come through unchanged whatever the fourth field holds.
INSTANTIATE_TEST_SUITE_P(Encodings, WavHeaderFormat,
                         ::testing::Values(EncodingCase{"pcm16_mono", {1, 48000, 16, 1}, 16},
                                           EncodingCase{"pcm8_stereo", {2, 22050, 8, 1}, 8},
                                           EncodingCase{"pcm24", {1, 44100, 24, 1}, 24},
                                           EncodingCase{"float32", {1, 16000, 32, 3}, 32},
                                           EncodingCase{"a_law", {1, 8000, 8, 6}, 8},
                                           EncodingCase{"mu_law", {1, 8000, 8, 7}, 8}),
                         [](const auto& info) { return info.param.name; });

// A file that parses as another audio container must be turned away by both readers, and both must
// give the same error text.
TEST(WavHeaderFormat, AnotherContainerIsNotAWaveFile)
{
    test_env::TempEnvironment env;
    auto path = env.tmp() / "in.au";
    // A Sun/NeXT audio file: 16-bit big-endian samples, 8000 Hz, mono.
    std::string au = std::string(".snd") + std::string("\0\0\0\x18", 4) + std::string("\0\0\0\x20", 4)
                     + std::string("\0\0\0\x03", 4) + std::string("\0\0\x1f\x40", 4) + std::string("\0\0\0\x01", 4);
    // The header is followed by 32 zero bytes, so the file is long enough for a header to be read
    // and is rejected on its content.
    test_env::write_text(path, au + std::string(32, '\0'));

    auto spec = audio::read_wav_spec(path);
    ASSERT_FALSE(spec.has_value());
    EXPECT_EQ(spec.error(), "not a RIFF/WAVE file");
    auto reader = audio::WavReader::open(path);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error(), "not a RIFF/WAVE file");
}

} // namespace
