// The built-in converter on file bytes: which input samples it takes, the
// stereo mix, the header it writes and the files it refuses.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/conversion.h"
#include "audio/conversion_wav_builder.h"
#include "support/test_env.h"

namespace {

using audio::resample_wav_to_16khz;
using namespace test_wav;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<std::int16_t> convert_samples(const std::string& wav)
{
    auto result = resample_wav_to_16khz(wav);
    EXPECT_TRUE(result.has_value()) << result.error();
    return result ? output_samples(*result) : std::vector<std::int16_t>{};
}

std::vector<std::int16_t> first(const std::vector<std::int16_t>& samples, std::size_t n)
{
    return {samples.begin(), samples.begin() + std::min(n, samples.size())};
}

struct RatioCase {
    std::uint32_t rate;
    std::size_t input_samples;
    std::vector<std::int16_t> leading_indexes;
    std::size_t output_samples;
};

void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.input_samples << " samples"; }

class ConversionRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(ConversionRatio, TakesTheInputSampleAtEachPosition)
{
    const RatioCase& c = GetParam();
    auto out = convert_samples(wav_file({1, c.rate, 16}, pcm16(ramp(c.input_samples))));
    EXPECT_EQ(out.size(), c.output_samples);
    EXPECT_THAT(first(out, c.leading_indexes.size()), ElementsAreArray(c.leading_indexes));
}

INSTANTIATE_TEST_SUITE_P(Rates, ConversionRatio,
                         ::testing::Values(
                             // ratio 3: every third sample, ⌈n ÷ 3⌉ of them
                             RatioCase{48000, 100, {0, 3, 6, 9, 12}, 34}, RatioCase{48000, 99, {0, 3, 6}, 33},
                             // ratio 2.75625
                             RatioCase{44100, 100, {0, 2, 5, 8, 11, 13, 16, 19}, 37},
                             // ratio 1: a plain copy
                             RatioCase{16000, 5, {0, 1, 2, 3, 4}, 5},
                             // ratio 0.5: every sample twice
                             RatioCase{8000, 3, {0, 0, 1, 1, 2, 2}, 6},
                             // ratio 0.1 by repeated addition: ten additions give 0.9999999999999999,
                             // so sample 0 is taken 11 times and sample 1 only 9 (i × 0.1 would give 10 and 10)
                             RatioCase{1600, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 20}),
                         [](const auto& info) {
                             return "Rate" + std::to_string(info.param.rate) + "_" + std::to_string(info.index);
                         });

TEST(ConversionBuiltin, StereoIsTheMeanTruncatedTowardZero)
{
    // Pairs (left, right): (100, -101) → 0, (-3, 0) → -1, (-32768, -32768) → -32768, (32767, 32767) → 32767
    auto out = convert_samples(wav_file({2, 16000, 16}, pcm16({100, -101, -3, 0, -32768, -32768, 32767, 32767})));
    EXPECT_THAT(out, ElementsAreArray<std::int16_t>({0, -1, -32768, 32767}));
}

TEST(ConversionBuiltin, StereoAt48kHzTakesEveryThirdFrame)
{
    std::vector<std::int16_t> frames;
    for (std::int16_t i = 0; i < 7; ++i) {
        frames.push_back(static_cast<std::int16_t>(10 * i));
        frames.push_back(static_cast<std::int16_t>(10 * i + 2));
    }
    auto out = convert_samples(wav_file({2, 48000, 16}, pcm16(frames)));
    EXPECT_THAT(out, ElementsAreArray<std::int16_t>({1, 31, 61}));
}

TEST(ConversionBuiltin, WritesTheCanonicalHeader)
{
    auto result = resample_wav_to_16khz(wav_file({2, 48000, 16}, pcm16(ramp(18))));
    ASSERT_TRUE(result.has_value()) << result.error();
    const std::string& out = *result;
    ASSERT_EQ(out.size(), 44u + 2 * 3);
    EXPECT_EQ(out.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(out, 4), 36u + 6);
    EXPECT_EQ(out.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(out, 16), 16u);
    EXPECT_EQ(u16_at(out, 20), 1u);
    EXPECT_EQ(u16_at(out, 22), 1u);
    EXPECT_EQ(u32_at(out, 24), 16000u);
    EXPECT_EQ(u32_at(out, 28), 32000u);
    EXPECT_EQ(u16_at(out, 32), 2u);
    EXPECT_EQ(u16_at(out, 34), 16u);
    EXPECT_EQ(out.substr(36, 4), "data");
    EXPECT_EQ(u32_at(out, 40), 6u);
}

TEST(ConversionBuiltin, PrintsItsProgress)
{
    test_env::CapturedOutput stdout_capture(test_env::CapturedOutput::Stream::Stdout);
    auto result = resample_wav_to_16khz(wav_file({1, 44100, 16}, pcm16(ramp(10))));
    std::string printed = stdout_capture.finish();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(printed, "WAV header: channels=1, sample_rate=44100, bits_per_sample=16\n"
                       "Data chunk found at offset: 44\n"
                       "Input file has 10 samples\n"
                       "Downsample ratio: 2.75625\n"
                       "Created 4 output samples\n");
}

TEST(ConversionBuiltin, TakesTheFirstDataBytesEvenInsideAnEarlierChunk)
{
    // A LIST chunk whose text contains "data": the samples are taken from
    // 8 bytes past that word, as the header is not parsed chunk by chunk.
    std::string list = "LIST";
    put_u32(list, 8);
    list += "xxdataAB";
    std::string wav = wav_file({1, 16000, 16}, pcm16({7, 8}), list);
    std::size_t found = wav.find("data");
    ASSERT_EQ(found, 46u);

    auto result = resample_wav_to_16khz(wav);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::string expected_data = wav.substr(found + 8);
    EXPECT_EQ(result->substr(44), expected_data);
}

TEST(ConversionBuiltin, DataInTheLastFourBytesIsNotSearched)
{
    // 44-byte header whose chunk id is not "data", then two samples and the
    // word at the very end: no data chunk is found, the samples start at 44.
    std::string wav = wav_file({1, 16000, 16}, pcm16({1, 2}));
    wav.replace(36, 4, "junk");
    wav += "data";
    test_env::CapturedOutput stdout_capture(test_env::CapturedOutput::Stream::Stdout);
    auto result = resample_wav_to_16khz(wav);
    std::string printed = stdout_capture.finish();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_THAT(printed, HasSubstr("Data chunk found at offset: 44\n"));
    EXPECT_EQ(output_samples(*result).size(), 4u); // 1, 2 and the four bytes of "data"
}

TEST(ConversionBuiltin, DataOneBytePastTheSearchEndLeavesNoSamples)
{
    std::string wav = wav_file({1, 16000, 16}, pcm16({1, 2}));
    wav.replace(36, 4, "junk");
    wav += "data!";
    auto result = resample_wav_to_16khz(wav);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Aucun échantillon trouvé dans le fichier");
}

struct RefusedCase {
    const char* name;
    std::string wav;
    std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ConversionRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ConversionRefused, GivesTheErrorText)
{
    auto result = resample_wav_to_16khz(GetParam().wav);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConversionRefused,
    ::testing::Values(
        RefusedCase{"Float32", wav_file({1, 48000, 32, 3}, std::string(16, '\0')),
                    "Format non pris en charge: 1 canaux, 32 bits"},
        RefusedCase{"Pcm24Stereo", wav_file({2, 44100, 24}, std::string(12, '\0')),
                    "Format non pris en charge: 2 canaux, 24 bits"},
        RefusedCase{"ThreeChannels", wav_file({3, 16000, 16}, std::string(12, '\0')),
                    "Format non pris en charge: 3 canaux, 16 bits"},
        RefusedCase{"NoChannels", wav_file({0, 16000, 16}, std::string(12, '\0')),
                    "Format non pris en charge: 0 canaux, 16 bits"},
        RefusedCase{"FourBits", wav_file({1, 16000, 4}, std::string(12, '\0')),
                    "Format non pris en charge: 1 canaux, 4 bits"},
        RefusedCase{"HeaderOnly", wav_file({1, 16000, 16}, ""), "Aucun échantillon trouvé dans le fichier"},
        RefusedCase{"HalfASample", wav_file({1, 16000, 16}, "x"), "Aucun échantillon trouvé dans le fichier"},
        RefusedCase{"TooSmall", std::string(43, 'R'), "Fichier WAV invalide (trop petit)"},
        RefusedCase{"RateZero", wav_file({1, 0, 16}, pcm16({1, 2})),
                    "Fréquence d'échantillonnage non prise en charge: 0 Hz"},
        // 1 Hz would make each sample 16000 output samples: over the bound.
        RefusedCase{"OutputTooLong", wav_file({1, 1, 16}, pcm16(ramp(33600))),
                    "Fichier trop long pour la conversion: plus de 536870912 échantillons en sortie"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionBuiltin, IgnoresATrailingPartialSample)
{
    std::string wav = wav_file({1, 16000, 16}, pcm16({5, 6}) + "z");
    EXPECT_THAT(convert_samples(wav), ElementsAreArray<std::int16_t>({5, 6}));
}

TEST(ConversionBuiltin, VeryLowRatesRepeatEachSample)
{
    // 1/160 per step does not add up to exactly 1: sample 0 is taken 161 times.
    auto out = convert_samples(wav_file({1, 100, 16}, pcm16({-4, 9})));
    ASSERT_EQ(out.size(), 320u);
    EXPECT_EQ(std::count(out.begin(), out.end(), -4), 161);
    EXPECT_EQ(std::count(out.begin(), out.end(), 9), 159);
}

// Random headers and lengths: the converter either refuses the bytes or
// writes a file whose size fields match its content. Run under
// AddressSanitizer this also shows that nothing is read outside the input.
TEST(ConversionBuiltin, MalformedHeadersStayInsideTheInput)
{
    std::mt19937 random(12345);
    test_env::CapturedOutput quiet(test_env::CapturedOutput::Stream::Stdout);
    for (int round = 0; round < 3000; ++round) {
        std::string wav(44 + random() % 40, '\0');
        for (char& byte : wav)
            byte = static_cast<char>(random());
        // Keep the rate high enough that outputs stay small, and often a
        // plausible format so the walk itself runs.
        std::uint32_t rate = 8000 + random() % 90000;
        for (int k = 0; k < 4; ++k)
            wav[24 + k] = static_cast<char>((rate >> (8 * k)) & 0xFF);
        if (round % 2 == 0) {
            wav[22] = static_cast<char>(1 + random() % 2);
            wav[23] = 0;
            wav[34] = 16;
            wav[35] = 0;
        }
        if (round % 3 == 0) {
            std::size_t at = 36 + random() % (wav.size() - 39);
            wav.replace(at, 4, "data");
        }
        auto result = resample_wav_to_16khz(wav);
        if (!result)
            continue;
        const std::string& out = *result;
        ASSERT_GE(out.size(), 44u);
        ASSERT_EQ(u32_at(out, 40), out.size() - 44) << "round " << round;
        ASSERT_EQ(u32_at(out, 4), out.size() - 8) << "round " << round;
    }
}

} // namespace
