#include "app/command_table.h"

#include "audio/audio_recorder.h"
#include "audio/dictation.h"
#include "audio/file_transcription.h"
#include "audio/history.h"
#include "audio/history_record.h"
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

using platform::Json;
using platform::StateRegistry;
using platform::AppHandlePtr;

// Turns a command's own result into the answer: a value, null for nothing,
// or the error text.
template <class T>
CommandResult answer(std::expected<T, std::string> result)
{
    if (!result)
        return std::unexpected(result.error());
    if constexpr (std::is_void_v<T>)
        return Json(nullptr);
    else
        return Json(std::move(*result));
}

CommandResult null_answer() { return Json(nullptr); }

const std::vector<CommandEntry>& table()
{
    static const std::vector<CommandEntry> entries = {
        // Settings
        {"get_language", CommandKind::Sync,
         [](Arguments&, StateRegistry&, const AppHandlePtr&) -> CommandResult { return Json(config::get_language()); }},
        {"set_language", CommandKind::Sync,
         [](Arguments& args, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             auto language = args.text("language");
             if (!language)
                 return std::unexpected(language.error());
             config::set_language(*language);
             return null_answer();
         }},
        {"get_system_settings", CommandKind::Sync,
         [](Arguments&, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             return config::system_settings_to_json(config::get_system_settings());
         }},

        // System integration
        {"set_launch_on_login", CommandKind::Sync,
         [](Arguments& args, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             auto enabled = args.boolean("enabled");
             if (!enabled)
                 return std::unexpected(enabled.error());
             return answer(system_integration::set_launch_on_login(*enabled));
         }},
        {"open_system_preferences", CommandKind::Sync,
         [](Arguments& args, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             auto section = args.text("section");
             if (!section)
                 return std::unexpected(section.error());
             return answer(system_integration::open_system_preferences(*section));
         }},

        // Speech models
        {"get_available_models", CommandKind::Sync,
         [](Arguments&, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             return models::to_json(models::get_available_models());
         }},
        {"get_installed_models", CommandKind::Sync,
         [](Arguments&, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             return models::to_json(models::get_installed_models(states.get<models::ModelManager>()));
         }},
        {"set_active_model", CommandKind::Sync,
         [](Arguments& args, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             auto name = args.text("modelName");
             if (!name)
                 return std::unexpected(name.error());
             return answer(models::set_active_model(*name, states.get<models::ModelManager>()));
         }},
        {"delete_model", CommandKind::Sync,
         [](Arguments& args, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             auto name = args.text("modelName");
             if (!name)
                 return std::unexpected(name.error());
             return answer(models::delete_model(*name, states.get<models::ModelManager>()));
         }},
        {"download_model", CommandKind::Async,
         [](Arguments& args, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             auto name = args.text("modelName");
             if (!name)
                 return std::unexpected(name.error());
             return answer(models::download_model(*name, states.get<models::DownloadProgress>(),
                                                  states.get<models::ModelManager>()));
         }},
        {"get_download_progress", CommandKind::Sync,
         [](Arguments&, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             auto percent = models::get_download_progress(states.get<models::DownloadProgress>(),
                                                          states.get<models::ModelManager>());
             return percent ? Json(*percent) : Json(nullptr);
         }},
        {"get_downloading_model", CommandKind::Sync,
         [](Arguments&, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             auto name = models::get_downloading_model(states.get<models::ModelManager>());
             return name ? Json(*name) : Json(nullptr);
         }},

        // Recording, transcription and history
        {"start_recording", CommandKind::Sync,
         [](Arguments&, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             return answer(states.get<audio::AudioRecorder>().start_recording());
         }},
        {"cancel_recording", CommandKind::Sync,
         [](Arguments&, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             return answer(audio::cancel_recording(states.get<audio::AudioRecorder>()));
         }},
        {"stop_recording_and_transcribe", CommandKind::Async,
         [](Arguments&, StateRegistry& states, const AppHandlePtr& app) -> CommandResult {
             return answer(audio::stop_recording_and_transcribe(states.get<audio::AudioRecorder>(),
                                                                states.get<models::ModelManager>(), app));
         }},
        {"transcribe_audio_file", CommandKind::Async,
         [](Arguments& args, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             auto file_data = args.bytes("fileData");
             if (!file_data)
                 return std::unexpected(file_data.error());
             auto file_name = args.text("fileName");
             if (!file_name)
                 return std::unexpected(file_name.error());
             return answer(audio::transcribe_audio_file(*file_data, *file_name, states.get<models::ModelManager>()));
         }},
        {"get_transcription_history", CommandKind::Sync,
         [](Arguments&, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             auto history = audio::get_transcription_history();
             if (!history)
                 return std::unexpected(history.error());
             return Json(audio::transcriptions_to_json(*history));
         }},
        {"delete_transcription", CommandKind::Sync,
         [](Arguments& args, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             auto id = args.text("id");
             if (!id)
                 return std::unexpected(id.error());
             return answer(audio::delete_transcription(*id));
         }},
        {"get_input_devices", CommandKind::Sync,
         [](Arguments&, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             auto devices = audio::get_input_devices();
             if (!devices)
                 return std::unexpected(devices.error());
             return audio::input_devices_to_json(*devices);
         }},
        {"get_current_device", CommandKind::Sync,
         [](Arguments&, StateRegistry&, const AppHandlePtr&) -> CommandResult { return Json(audio::get_current_device()); }},
        {"set_input_device", CommandKind::Sync,
         [](Arguments& args, StateRegistry&, const AppHandlePtr&) -> CommandResult {
             auto device_id = args.text("deviceId");
             if (!device_id)
                 return std::unexpected(device_id.error());
             audio::set_input_device(*device_id);
             return null_answer();
         }},

        // Recorder shortcut
        {"get_recorder_shortcut", CommandKind::Sync,
         [](Arguments&, StateRegistry& states, const AppHandlePtr&) -> CommandResult {
             return Json(shortcuts::get_recorder_shortcut(states.get<shortcuts::ShortcutManager>()));
         }},
        {"set_recorder_shortcut", CommandKind::Sync,
         [](Arguments& args, StateRegistry& states, const AppHandlePtr& app) -> CommandResult {
             auto shortcut = args.text("shortcut");
             if (!shortcut)
                 return std::unexpected(shortcut.error());
             return answer(shortcuts::set_recorder_shortcut(*shortcut, app, states.get<shortcuts::ShortcutManager>()));
         }},
    };
    return entries;
}

} // namespace

std::span<const CommandEntry> command_table() { return table(); }

} // namespace app
