/*
 * Numbers dictations with a counter under the recorder's `dictations` lock and keeps one cancel
 * mark per number modulo 64; starting a dictation clears the mark its slot last held.
 */
#include "audio/dictation_cancel.h"

namespace audio {

namespace {

// A dictation this many starts old is long over; its mark is reused.
constexpr std::uint64_t remembered = 64;

} // namespace

void begin_dictation(AudioRecorder& recorder)
{
    auto dictations = recorder.dictations.lock();
    ++dictations->started;
    dictations->cancelled.reset(dictations->started % remembered);
}

std::uint64_t latest_dictation(AudioRecorder& recorder) { return recorder.dictations.lock()->started; }

void cancel_latest_dictation(AudioRecorder& recorder)
{
    auto dictations = recorder.dictations.lock();
    dictations->cancelled.set(dictations->started % remembered);
}

bool dictation_cancelled(AudioRecorder& recorder, std::uint64_t dictation)
{
    auto dictations = recorder.dictations.lock();
    // With 70 started and dictation 5 asked about, 65 is not under 64, so slot 5, which dictation
    // 69 now owns, is not read.
    return dictations->started - dictation < remembered && dictations->cancelled.test(dictation % remembered);
}

} // namespace audio
