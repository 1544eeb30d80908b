// Which dictation an Escape after its stop cancels: the one started last,
// never another, also when dictations overlap.
#include <gtest/gtest.h>

#include "audio/dictation_cancel.h"

namespace {

// Numbers come from latest_dictation right after each begin, so each check names one dictation;
// the cancel falls between the first's stop and the second's begin, and so must reach the first
// only.
TEST(DictationCancel, ReachesTheDictationStartedLastOnly)
{
    audio::AudioRecorder recorder;
    audio::begin_dictation(recorder);
    const std::uint64_t first = audio::latest_dictation(recorder);
    EXPECT_FALSE(audio::dictation_cancelled(recorder, first)) << "nothing is cancelled before an Escape";

    audio::cancel_latest_dictation(recorder);
    audio::begin_dictation(recorder); // started while the first is still transcribed
    const std::uint64_t second = audio::latest_dictation(recorder);
    EXPECT_NE(second, first);
    EXPECT_TRUE(audio::dictation_cancelled(recorder, first));
    EXPECT_FALSE(audio::dictation_cancelled(recorder, second));

    audio::begin_dictation(recorder);
    const std::uint64_t third = audio::latest_dictation(recorder);
    // Cancelling the third adds its mark without clearing the first's, and the second, begun
    // between them and never cancelled, stays unmarked.
    audio::cancel_latest_dictation(recorder);
    EXPECT_TRUE(audio::dictation_cancelled(recorder, third));
    EXPECT_TRUE(audio::dictation_cancelled(recorder, first)) << "a later cancel keeps the earlier one";
    EXPECT_FALSE(audio::dictation_cancelled(recorder, second));
}

TEST(DictationCancel, MarksOfLongEndedDictationsReachNoNewOne)
{
    audio::AudioRecorder recorder;
    std::vector<std::uint64_t> numbers;
    // Even iterations are cancelled and odd ones are not; after 199 later dictations the first,
    // cancelled at i = 0, must read as not cancelled, so marks are not kept without limit.
    for (int i = 0; i < 200; ++i) {
        audio::begin_dictation(recorder);
        numbers.push_back(audio::latest_dictation(recorder));
        if (i % 2 == 0)
            audio::cancel_latest_dictation(recorder);
        EXPECT_EQ(audio::dictation_cancelled(recorder, numbers.back()), i % 2 == 0) << "dictation " << i;
    }
    EXPECT_FALSE(audio::dictation_cancelled(recorder, numbers.front()))
        << "long over: its mark has gone to a later dictation";
}

} // namespace
