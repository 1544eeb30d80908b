/*
 * Builds the table that maps each command name to a row. Each row holds the function to call,
 * whether it runs on the caller's thread or as a task, and readers that fetch its parameters from
 * the JSON arguments, the state registry or the calling window's application. The table is a
 * function-local static, built once on first use. It lives until the program ends, so the names,
 * spans and entry pointers handed out from it stay valid.
 */
#include "app/command_table.h"

#include <vector>

#include "app/command_row.h"
#include "audio/audio_recorder.h"
#include "audio/dictation.h"
#include "audio/file_transcription.h"
#include "audio/history.h"
#include "audio/input_devices.h"
#include "config/settings_commands.h"
#include "models/catalogue.h"
#include "models/download.h"
#include "models/model_commands.h"
#include "shortcuts/shortcut_commands.h"
#include "system/launch_at_login.h"
#include "system/system_preferences.h"

namespace app {

namespace {

using audio::AudioRecorder;
using models::DownloadProgress;
using models::ModelManager;
using shortcuts::ShortcutManager;

// A command whose name has more than one overload is called through a lambda.
const std::vector<CommandEntry>& table()
{
    // Readers are listed in the command's parameter order and run in that order. The first reader
    // that fails gives the answer, and the command is then not called. States arrive as references
    // after plain() unwraps them, and window_app() gives the handle itself. The key strings are
    // literals, so the string views kept inside the readers stay valid. For example,
    // set_active_model reads "modelName" as text and then the ModelManager, in that order.
    static const std::vector<CommandEntry> entries = {
        // Settings
        sync("get_language", config::get_language),
        sync("set_language", config::set_language, text("language")),
        sync("get_system_settings", config::get_system_settings),

        // System integration
        sync("set_launch_on_login", system_integration::set_launch_on_login, boolean("enabled")),
        sync("open_system_preferences", system_integration::open_system_preferences, text("section")),

        // Speech models
        sync("get_available_models", models::get_available_models),
        sync("get_installed_models", models::get_installed_models, state<ModelManager>()),
        sync("set_active_model", models::set_active_model, text("modelName"), state<ModelManager>()),
        sync("delete_model", models::delete_model, text("modelName"), state<ModelManager>()),
        async("download_model", models::download_model, text("modelName"), state<DownloadProgress>(),
              state<ModelManager>()),
        sync("get_download_progress", models::get_download_progress, state<DownloadProgress>(), state<ModelManager>()),
        sync("get_downloading_model", models::get_downloading_model, state<ModelManager>()),

        // Recording, transcription and history
        sync(
            "start_recording", [](AudioRecorder& recorder) { return recorder.start_recording(); },
            state<AudioRecorder>()),
        sync("cancel_recording", audio::cancel_recording, state<AudioRecorder>()),
        async(
            "stop_recording_and_transcribe", [](auto&... in) { return audio::stop_recording_and_transcribe(in...); },
            state<AudioRecorder>(), state<ModelManager>(), window_app()),
        async("transcribe_audio_file", audio::transcribe_audio_file, byte_array("fileData"), text("fileName"),
              state<ModelManager>()),
        sync("get_transcription_history", [] { return audio::get_transcription_history(); }),
        sync(
            "delete_transcription", [](const std::string& id) { return audio::delete_transcription(id); }, text("id")),
        sync("get_input_devices", [] { return audio::get_input_devices(); }),
        sync("get_current_device", audio::get_current_device),
        sync("set_input_device", audio::set_input_device, text("deviceId")),

        // Recorder shortcut
        sync("get_recorder_shortcut", shortcuts::get_recorder_shortcut, state<ShortcutManager>()),
        sync("set_recorder_shortcut", shortcuts::set_recorder_shortcut, text("shortcut"), window_app(),
             state<ShortcutManager>()),
    };
    return entries;
}

} // namespace

// The span views the static vector, so it stays valid after this returns.
std::span<const CommandEntry> command_table() { return table(); }

} // namespace app
