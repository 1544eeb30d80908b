#include "shortcuts/recording_cancel.h"

#include "audio/audio_recorder.h"

namespace shortcuts {

void cancel_recording_on_escape(platform::StateRegistry* states)
{
    if (states == nullptr || !states->has<audio::AudioRecorder>())
        return;
    (void)audio::cancel_recording(states->get<audio::AudioRecorder>());
}

} // namespace shortcuts
