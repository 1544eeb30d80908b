#include "audio/dictation.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "audio/dictation_cancel.h"
#include "audio/dictation_common.h"
#include "audio/history.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace audio {

namespace {

namespace fs = std::filesystem;
using platform::print_error_line;
using platform::print_line;
using namespace std::chrono_literals;

void remove_quietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

void hide_recorder(const platform::AppHandlePtr& app)
{
    if (app && app->window_exists("recorder")) {
        print_line("Hiding recorder window");
        (void)app->hide_window("recorder");
    }
}

// True, with a line that says so, once Escape has cancelled the dictation.
bool stopped_by_cancel(AudioRecorder& recorder, std::uint64_t dictation)
{
    if (!dictation_cancelled(recorder, dictation))
        return false;
    print_line("Dictation cancelled: the text is not pasted");
    return true;
}

// Clipboard, paste and hiding the recorder: nothing here fails the dictation.
void deliver_text(const std::string& text, const platform::AppHandlePtr& app, const PasteboardSource& pasteboard,
                  const PasteAction& paste, const std::function<bool()>& cancelled)
{
    if (cancelled())
        return;
    auto board = pasteboard();
    if (!board)
        return;
    if (auto written = (*board)->set_text(text); !written) {
        print_error_line("Failed to copy to clipboard: " + written.error());
        return;
    }
    print_line("Text copied to clipboard successfully");
    std::this_thread::sleep_for(100ms);
    if (cancelled())
        return;
    if (auto pasted = paste(); !pasted) {
        print_error_line("Failed to paste text: " + pasted.error());
        return;
    }
    print_line("Text pasted successfully");
    std::this_thread::sleep_for(500ms);
    hide_recorder(app);
}

// Everything from the stop to the stored text and its delivery. An error is
// returned unprinted: the caller prints it.
std::expected<std::string, std::string> run_dictation(AudioRecorder& recorder, models::ModelManager& models,
                                                      const platform::AppHandlePtr& app,
                                                      const PasteboardSource& pasteboard, const PasteAction& paste)
{
    print_line("Stopping recording and starting transcription...");
    const std::uint64_t dictation = latest_dictation(recorder);
    auto stopped = recorder.stop_recording();
    if (!stopped)
        return std::unexpected("Failed to stop recording: " + stopped.error());
    const fs::path recording = *stopped;
    print_line("Recording stopped successfully: " + platform::path_to_text(recording));

    std::error_code size_error;
    auto size = fs::file_size(recording, size_error);
    if (size_error)
        return std::unexpected("Failed to read audio file metadata: " + platform::os_error_text(size_error));
    print_line("Audio file size: " + std::to_string(size) + " bytes");
    if (size == 0)
        return std::unexpected(std::string("Audio file is empty. Recording may have failed."));

    // The turn is held to the end of the command, through the paste and its
    // waits; the registry only while the model's file is opened.
    auto model = lookup_active_model(models);
    if (!model)
        return std::unexpected(model.error());

    auto text = recorder.transcribe(model->file, recording);
    if (!text) {
        remove_quietly(recording);
        return std::unexpected("Transcription failed: " + text.error().display_text());
    }
    print_line("Transcription successful! Text length: " + std::to_string(character_count(*text)) + " characters");

    // The record is a copy on the side: a full or unwritable disk must not
    // take the text away from the user.
    if (auto saved = save_transcription(new_transcription_record(*text, model->name, recording)); !saved)
        print_error_line(saved.error());

    // The record stays: a text that Escape kept from the focused window is
    // still in the history.
    deliver_text(*text, app, pasteboard, paste, [&] { return stopped_by_cancel(recorder, dictation); });
    remove_quietly(recording);
    return std::move(*text);
}

} // namespace

std::expected<std::string, std::string>
stop_recording_and_transcribe(AudioRecorder& recorder, models::ModelManager& models, const platform::AppHandlePtr& app)
{
    return stop_recording_and_transcribe(recorder, models, app, platform::general_pasteboard,
                                         platform::paste_into_focused_app);
}

std::expected<std::string, std::string>
stop_recording_and_transcribe(AudioRecorder& recorder, models::ModelManager& models, const platform::AppHandlePtr& app,
                              const PasteboardSource& pasteboard, const PasteAction& paste)
{
    auto result = run_dictation(recorder, models, app, pasteboard, paste);
    // A dictation that cannot go on says why and gets the recorder out of the
    // way: nothing else would hide it, and the shortcut has already moved on.
    if (!result) {
        print_line(result.error());
        hide_recorder(app);
    }
    return result;
}

} // namespace audio
