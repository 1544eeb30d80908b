/*
 * Keeps each transcription record as its own pretty-printed "<id>.json" file in the
 * "transcriptions" folder under "~/.whisper". Saving writes that file atomically. Listing parses
 * every record file, skips damaged ones and sorts newest first. Deleting unlinks one file. Each
 * public function has a form that takes a HomeFolder and one that uses platform::home_dir(). Ids
 * are checked as plain file names before any path is built from them.
 */
#include "audio/history.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "audio/history_record.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_name.h"
#include "platform/files/folders.h"
#include "platform/files/private_files.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace audio {

namespace {

namespace fs = std::filesystem;

// The platform call reports through an error_code; this turns it into an expected carrying the OS
// error text.
std::expected<void, std::string> create_folder(const fs::path& folder)
{
    std::error_code error;
    platform::create_private_folders(folder, error);
    if (error)
        return std::unexpected(platform::os_error_text(error));
    return {};
}

// Callers check `id` with check_plain_file_name first, so the path stays inside "transcriptions".
fs::path record_file(const fs::path& data_dir, std::string_view id)
{
    return data_dir / "transcriptions" / (std::string(id) + ".json");
}

// Only names whose last dot is followed by exactly "json"; a name that is
// just a leading dot and "json" has no extension.
bool has_status(const fs::path& path)
{
    // True for anything stat reaches, file or folder, following links. False on any failure, not
    // only when the path is missing.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The comparison is case-sensitive: "a.JSON" is not read.
bool is_record_file_name(const fs::path& name) { return name.extension() == ".json"; }

std::expected<Transcription, std::string> read_record_file(const fs::path& path)
{
    auto text = platform::read_file(path);
    if (!text)
        return std::unexpected(text.error());
    // Checked before parsing, so a record with invalid bytes is reported and skipped by the
    // listing.
    if (!platform::is_valid_utf8(*text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return parse_transcription(*text);
}

} // namespace

std::expected<fs::path, std::string> get_app_data_dir() { return get_app_data_dir(platform::home_dir()); }

std::expected<fs::path, std::string> get_app_data_dir(const HomeFolder& home)
{
    // No home folder is an error here; only save_transcription falls back.
    if (!home)
        return std::unexpected(std::string("Cannot find home directory"));
    fs::path folder = *home / ".whisper";
    // The folder is created on every call, so even listing or deleting creates "~/.whisper".
    if (auto created = create_folder(folder); !created)
        return std::unexpected(created.error());
    return folder;
}

std::expected<void, std::string> save_transcription(const Transcription& record)
{
    return save_transcription(platform::home_dir(), record);
}

std::expected<void, std::string> save_transcription(const HomeFolder& home, const Transcription& record)
{
    // Ids are made by the callers; one that would leave the folder is refused all the same.
    if (auto plain = platform::check_plain_file_name("transcription id", record.id); !plain)
        return std::unexpected(plain.error());
    // When the data folder cannot be found or created, the record still goes to "./data", relative
    // to the working directory, and that error is dropped.
    fs::path data_dir = get_app_data_dir(home).value_or(fs::path("./data"));
    const fs::path file = record_file(data_dir, record.id);
    // Every later failure message names the file that was being written.
    auto failed = [&file](const std::string& error) {
        return std::unexpected("Failed to save the history record " + platform::path_to_text(file) + ": " + error);
    };
    if (auto created = create_folder(data_dir / "transcriptions"); !created)
        return failed(created.error());
    auto text = platform::to_pretty_json(transcription_to_json(record));
    if (!text)
        return failed(text.error());
    // A record with the same id is replaced whole, never left half written.
    if (auto written = platform::write_file_atomically(file, *text); !written)
        return failed(written.error());
    return {};
}

std::expected<std::vector<Transcription>, std::string> get_transcription_history()
{
    return get_transcription_history(platform::home_dir());
}

std::expected<std::vector<Transcription>, std::string> get_transcription_history(const HomeFolder& home)
{
    auto data_dir = get_app_data_dir(home);
    if (!data_dir)
        return std::unexpected(data_dir.error());
    const fs::path folder = *data_dir / "transcriptions";
    // No folder yet means an empty history, not an error, and listing does not create it.
    if (!has_status(folder))
        return std::vector<Transcription>{};

    std::vector<Transcription> records;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // The loop stops at the first iteration error. The error is then returned, and the records
    // read so far are dropped.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        if (!is_record_file_name(path.filename()))
            continue;
        // One damaged record must not hide all the others.
        auto record = read_record_file(path);
        if (!record) {
            platform::print_error_line("Skipping unreadable history record " + platform::path_to_text(path) + ": "
                                       + record.error());
            continue;
        }
        records.push_back(std::move(*record));
    }
    if (error)
        return std::unexpected(platform::os_error_text(error));

    // Newest first. The sort is stable, so records with equal timestamps keep the directory's
    // order, which is unspecified.
    std::ranges::stable_sort(records, std::ranges::greater{}, &Transcription::timestamp);
    return records;
}

std::expected<void, std::string> delete_transcription(std::string_view id)
{
    return delete_transcription(platform::home_dir(), id);
}

std::expected<void, std::string> delete_transcription(const HomeFolder& home, std::string_view id)
{
    // As in saving, an id with a slash or other non-plain name is refused before any path is
    // built.
    if (auto plain = platform::check_plain_file_name("transcription id", id); !plain)
        return std::unexpected(plain.error());
    auto data_dir = get_app_data_dir(home);
    if (!data_dir)
        return std::unexpected(data_dir.error());
    const fs::path file = record_file(*data_dir, id);
    // A record that is already gone counts as deleted, so deleting twice succeeds.
    if (!has_status(file))
        return {};
    // unlink, not remove: a folder of that name is no record and stays.
    if (::unlink(file.c_str()) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return {};
}

} // namespace audio
