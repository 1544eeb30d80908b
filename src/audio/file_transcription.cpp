#include "audio/file_transcription.h"

#include <system_error>

#include "audio/audio_recorder.h"
#include "audio/conversion.h"
#include "audio/dictation_common.h"
#include "audio/history.h"
#include "audio/temp_audio.h"
#include "platform/files/file_name.h"
#include "platform/files/temp_folder.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/uuid.h"

namespace audio {

namespace {

namespace fs = std::filesystem;

void remove_both(const UploadPaths& paths)
{
    std::error_code ignored;
    fs::remove(paths.input, ignored);
    fs::remove(paths.output, ignored);
}

std::expected<void, std::string> write_upload(const fs::path& path, std::span<const std::uint8_t> data)
{
    // The path is handed to the system as a C string: a NUL would cut it short.
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(std::string("file name contained an unexpected NUL byte"));
    return platform::write_private_file(path,
                                        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

} // namespace

std::string_view file_name_part(std::string_view file_name)
{
    std::size_t slash = file_name.rfind('/');
    return slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
}

UploadPaths upload_paths(const fs::path& folder, std::string_view stamp, std::string_view unique,
                         std::string_view file_name)
{
    std::string prefix = std::string(stamp) + "_" + std::string(unique);
    return {folder / ("input_" + prefix + "_" + std::string(file_name_part(file_name))),
            folder / ("converted_" + prefix + ".wav")};
}

std::expected<std::string, std::string> transcribe_audio_file(std::span<const std::uint8_t> file_data,
                                                              std::string_view file_name, models::ModelManager& models)
{
    if (auto plain = platform::check_plain_file_name("file name", file_name_part(file_name)); !plain)
        return std::unexpected(plain.error());
    const auto folder = prepare_lirra_audio_dir();
    if (!folder)
        return std::unexpected(folder.error());

    // The stamp alone repeats within a second; with a new UUID no other
    // upload can reach this one's files.
    const UploadPaths paths = upload_paths(*folder, local_time_stamp(), platform::new_uuid_v4(), file_name);
    if (auto written = write_upload(paths.input, file_data); !written)
        return std::unexpected(written.error());

    if (auto converted = convert_audio_to_16khz(paths.input, paths.output); !converted) {
        remove_both(paths);
        return std::unexpected("Erreur lors de la conversion audio: " + converted.error());
    }

    // The turn is held to the end of the command; the registry only while
    // the model's file is opened.
    auto model = lookup_active_model(models);
    if (!model)
        return std::unexpected(model.error());

    AudioRecorder recorder;
    auto text = recorder.transcribe(model->file, paths.output);
    if (!text) {
        remove_both(paths);
        return std::unexpected("Erreur lors de la transcription: " + text.error().display_text());
    }

    // The record is a copy on the side: the text is the answer all the same.
    if (auto saved = save_transcription(new_transcription_record(*text, model->name, paths.output)); !saved)
        platform::print_error_line(saved.error());
    remove_both(paths);
    return std::move(*text);
}

} // namespace audio
