#pragma once

#include <expected>
#include <functional>
#include <string>

#include "audio/audio_recorder.h"
#include "models/model_manager.h"
#include "platform/app_handle.h"
#include "platform/clipboard.h"
#include "platform/paste.h"

namespace audio {

// Where a dictation finds the general pasteboard; tests give their own.
using PasteboardSource = std::function<std::expected<platform::PasteboardPtr, std::string>()>;
// How it pastes into the focused application; tests give the one they watch.
using PasteAction = std::function<platform::PasteResult()>;

// Ends a dictation: stops the recording, transcribes it with the active
// model, stores the history record, puts the text on the pasteboard, pastes
// it into the frontmost application, hides the `recorder` window and deletes
// the recording. Once transcribed the text is the result, whether or not the
// record could be stored (a failure is printed on standard error) and the
// pasteboard and the paste worked. A dictation that fails prints its
// error and hides the `recorder` window. The ModelManager stays locked from
// the model lookup to the end of the transcription's delivery.
std::expected<std::string, std::string>
stop_recording_and_transcribe(AudioRecorder& recorder, models::ModelManager& models, const platform::AppHandlePtr& app);
std::expected<std::string, std::string>
stop_recording_and_transcribe(AudioRecorder& recorder, models::ModelManager& models, const platform::AppHandlePtr& app,
                              const PasteboardSource& pasteboard, const PasteAction& paste);

} // namespace audio
