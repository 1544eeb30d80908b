#pragma once

#include "platform/utilities/state_registry.h"

namespace shortcuts {

// What Escape does to the recorder while the shortcut's recording runs:
// cancels it (ends the capture, restores the system audio). Its result is
// not looked at. Nothing without a managed recorder.
void cancel_recording_on_escape(platform::StateRegistry* states);

// What Escape does while the recorder is up after the recording's stop: the
// dictation under way delivers no text (neither clipboard nor paste).
void cancel_dictation_on_escape(platform::StateRegistry* states);

} // namespace shortcuts
