/*
 * Passes Escape on to the managed audio recorder when the registry holds one.
 */
#include "shortcuts/recording_cancel.h"

#include "audio/audio_recorder.h"
#include "audio/dictation_cancel.h"

namespace shortcuts {

void cancel_recording_on_escape(platform::StateRegistry* states)
{
    // A null registry or one without an AudioRecorder makes both functions do nothing.
    if (states == nullptr || !states->has<audio::AudioRecorder>())
        return;
    (void)audio::cancel_recording(states->get<audio::AudioRecorder>());
}

void cancel_dictation_on_escape(platform::StateRegistry* states)
{
    if (states == nullptr || !states->has<audio::AudioRecorder>())
        return;
    audio::cancel_latest_dictation(states->get<audio::AudioRecorder>());
}

} // namespace shortcuts
