/*
 * Downloads one catalogue model from the configured repository, checks it and registers it in the
 * ModelManager registry. download_model claims the registry's downloading_model slot and maps the
 * name to a repository file. fetch_model then streams the HTTP body through a BodyWriter, which
 * refuses bad status codes, wrong lengths and non-model headers early, writes to a partial file,
 * hashes every piece and updates the shared DownloadProgress percentage. Only a file whose length,
 * header, size on disk and SHA-1 all match reaches register_model, which commits it and updates
 * and saves the registry under one lock. Every failure after the claim clears downloading_model so
 * another download can start.
 */
#include "models/download.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "models/download_settings.h"
#include "models/folder_scan.h"
#include "models/model_header.h"
#include "models/partial_file.h"
#include "platform/files/file_name.h"
#include "platform/files/private_files.h"
#include "platform/http_client.h"
#include "platform/sha1.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace models {
namespace fs = std::filesystem;

namespace {

// A model file received whole, not yet in place.
struct FetchedModel {
    // Holds the received file until register_model commits it; path_text is the final .bin path,
    // which is stored in the registry entry.
    PartialFile file;
    std::string path_text;
};

void set_progress(DownloadProgress& progress, std::uint8_t percent) { *progress.lock() = percent; }

// Frees the single download slot; called on each failure between claiming the slot and
// register_model.
void release_download_lock(ModelManager& manager) { manager.lock()->downloading_model.reset(); }

// E.g. "HTTP status 404 Not Found", or just "HTTP status 404" when the server sends no reason
// phrase.
std::string status_text(const platform::HttpHead& head)
{
    std::string text = "HTTP status " + std::to_string(head.status);
    if (!head.reason.empty())
        text += " " + head.reason;
    return text;
}

std::string http_error_text(const platform::HttpError& error)
{
    // Setup, Request and Body errors get a prefix naming the stage; Receiver-stage errors pass
    // through unchanged, since the texts from BodyWriter's callbacks already carry their own.
    switch (error.stage) {
    case platform::HttpError::Stage::Setup:
        return "Erreur lors de la création du client HTTP: " + error.text;
    case platform::HttpError::Stage::Request:
        return "Download error: " + error.text;
    case platform::HttpError::Stage::Body:
        return "Erreur lors du téléchargement: " + error.text;
    case platform::HttpError::Stage::Receiver:
        break;
    }
    return error.text;
}

// The check a finished file must pass: the published one, or the one the
// settings give for this model.
ModelFileCheck file_check_for(const std::string& name, const ModelSource& source, const DownloadSettings& settings)
{
    // A check set for this model name wins over the published size and digest.
    auto given = settings.file_checks.find(name);
    if (given != settings.file_checks.end())
        return given->second;
    return {source.size, std::string(source.sha1)};
}

// Streams the body into a file beside the target; the caller moves it into
// place. Steps that fail return the download's error text.
class BodyWriter {
public:
    // source_file is kept as a view, so the text it refers to must outlive the writer;
    // model_source returns views of literals.
    BodyWriter(fs::path target, std::string_view source_file, ModelFileCheck check, DownloadProgress& progress)
        : m_target(std::move(target)), m_source_file(source_file), m_check(std::move(check)), m_progress(progress)
    {
    }

    std::expected<void, std::string> on_head(const platform::HttpHead& head)
    {
        // A 404 page or a proxy's error page is no model file.
        if (head.status < 200 || head.status > 299)
            return std::unexpected("Download error: " + status_text(head));
        // Without a length, neither the size check nor the progress percentage can work.
        if (!head.content_length)
            return std::unexpected(std::string("Unable to retrieve file size"));
        // A body of another length cannot end as the published file: not
        // worth receiving (a server or proxy that cuts the file announces less).
        if (*head.content_length != m_check.size)
            return std::unexpected("Download error: the server announces " + std::to_string(*head.content_length)
                                   + " bytes for " + std::string(m_source_file) + ", whose published size is "
                                   + std::to_string(m_check.size) + " bytes");
        // The partial file is created only once the head has passed every check, so a refused
        // response creates no file.
        m_announced = *head.content_length;
        auto file = PartialFile::create(m_target);
        if (!file)
            return std::unexpected("Erreur lors de la création du fichier: " + file.error());
        m_file.emplace(std::move(*file));
        return {};
    }

    std::expected<void, std::string> on_body(std::string_view piece)
    {
        // Collects the first model_header_size bytes across pieces: with pieces of 30 and 30
        // bytes, the first adds 30 and the second only 18. Checking before the write keeps a
        // refused body out of the file.
        if (m_first_bytes.size() < model_header_size) {
            m_first_bytes.append(piece.substr(0, model_header_size - m_first_bytes.size()));
            // An error page sent with status 200 is not worth receiving whole.
            if (!may_begin_a_model(m_first_bytes))
                return std::unexpected(check_model_header(m_first_bytes, m_announced).error());
        }
        if (auto written = m_file->write(piece); !written)
            return std::unexpected("Erreur lors de l'écriture dans le fichier: " + written.error());
        // Hashing each piece as it arrives means the digest is ready at finish without reading the
        // file back.
        m_digest.update(piece);
        m_received += piece.size();
        // E.g. 250 of 1000 bytes stores 25.
        set_progress(m_progress, download_percentage(m_received, m_announced));
        return {};
    }

    // A body shorter than announced is a cut-off transfer, a body that does
    // not begin as a whisper model is none, and a file that is not the
    // published one, byte for byte, may be cut or damaged: none is put in place.
    std::expected<PartialFile, std::string> finish() &&
    {
        // The checks on counters and the header come first; the digest and size on disk are
        // compared only after the flush has put every byte on disk.
        if (m_received != m_announced)
            return std::unexpected("Erreur lors du téléchargement: the body ended after " + std::to_string(m_received)
                                   + " of " + std::to_string(m_announced) + " bytes");
        if (auto model = check_model_header(m_first_bytes, m_received); !model)
            return std::unexpected(model.error());
        if (auto flushed = m_file->flush(); !flushed)
            return std::unexpected("Erreur lors de l'écriture dans le fichier: " + flushed.error());
        if (auto checked = check_finished_file(); !checked)
            return std::unexpected(checked.error());
        return std::move(*m_file);
    }

private:
    // Compares both the size actually on disk and the digest of the bytes received with the
    // expected check; a mismatch reports both pairs of values.
    std::expected<void, std::string> check_finished_file() const
    {
        auto size = m_file->size_on_disk();
        if (!size)
            return std::unexpected("Erreur lors de l'écriture dans le fichier: " + size.error());
        std::string sha1 = m_digest.hex_digest();
        if (*size == m_check.size && sha1 == m_check.sha1)
            return {};
        return std::unexpected("Erreur lors du téléchargement: the file received is not " + std::string(m_source_file)
                               + " as published (" + std::to_string(*size) + " bytes, SHA-1 " + sha1 + "; expected "
                               + std::to_string(m_check.size) + " bytes, SHA-1 " + m_check.sha1 + ")");
    }

    fs::path m_target;
    std::string_view m_source_file;
    ModelFileCheck m_check;
    DownloadProgress& m_progress;
    platform::Sha1 m_digest;
    // Empty until on_head accepts the response.
    std::optional<PartialFile> m_file;
    // At most model_header_size bytes; kept for the final header check in finish.
    std::string m_first_bytes;
    // Zero until on_head sets it from Content-Length.
    std::uint64_t m_announced = 0;
    std::uint64_t m_received = 0;
};

std::expected<FetchedModel, std::string> fetch_model(const std::string& name, const ModelSource& source,
                                                     const std::string& models_dir, DownloadProgress& progress)
{
    fs::path folder = fs::path(models_dir) / name;
    std::error_code error;
    platform::create_private_folders(folder, error);
    if (error)
        return std::unexpected("Erreur lors de la création du répertoire: " + platform::os_error_text(error));

    // E.g. models_dir/Small/Small.bin: the local file is named after the catalogue name, not after
    // the repository file.
    fs::path target = folder / (name + ".bin");
    std::string target_text = platform::path_to_text(target);
    // One snapshot of the settings serves the whole download, so a setting changed meanwhile does
    // not mix into it.
    DownloadSettings settings = download_settings();
    // E.g. the repository address + "/resolve/main/ggml-small.bin" for Small.
    std::string url = settings.repository + "/resolve/main/" + std::string(source.file);
    platform::print_line("Downloading from " + url + " to " + target_text);

    BodyWriter writer(target, source.file, file_check_for(name, source, settings), progress);
    platform::HttpGetOptions options{.head_timeout = settings.head_timeout,
                                     .stall_timeout = settings.stall_timeout,
                                     .max_redirects = 10,
                                     .ca_file = settings.ca_file};
    // The callbacks capture writer by reference, so it must stay alive until http_get returns.
    platform::HttpReceiver receiver{
        .on_head = [&](const platform::HttpHead& head) { return writer.on_head(head); },
        .on_body = [&](std::string_view piece) { return writer.on_body(piece); },
    };
    if (auto response = platform::http_get(url, options, receiver); !response)
        return std::unexpected(http_error_text(response.error()));
    // A successful transfer still has to pass finish's checks before the file is kept.
    auto file = std::move(writer).finish();
    if (!file)
        return std::unexpected(file.error());
    return FetchedModel{std::move(*file), std::move(target_text)};
}

// Moves the file into place and records it, all under the registry's lock so
// that no other command sees the folder half updated.
std::expected<std::string, std::string> register_model(const std::string& name, FetchedModel fetched,
                                                       ModelManager& manager)
{
    auto registry = manager.lock();
    // Cleared first so that even a failed commit frees the download slot.
    registry->downloading_model.reset();
    if (auto placed = fetched.file.commit(); !placed)
        return std::unexpected("Erreur lors de l'écriture dans le fichier: " + placed.error());

    LocalModel model{
        .name = name,
        .path = fetched.path_text,
        .model_type = "bin",
        .size_mb = size_in_mib(fs::path(fetched.path_text)),
        .vocabulary_path = std::nullopt,
        .config_path = std::nullopt,
    };
    auto& installed = registry->installed_models;
    // A model downloaded again replaces its entry in place instead of adding a duplicate.
    auto existing = std::ranges::find(installed, name, &LocalModel::name);
    if (existing != installed.end())
        *existing = std::move(model);
    else
        installed.push_back(std::move(model));
    // The first model installed while none is active becomes the active one.
    if (!registry->active_model)
        registry->active_model = name;

    // A failed save still returns success: the file is in place, and the registry in memory
    // already lists it.
    if (auto saved = save_model_manager_state(*registry); !saved)
        return "Modèle téléchargé mais erreur lors de la sauvegarde de la configuration: " + saved.error();
    return "Modèle " + name + " téléchargé avec succès";
}

} // namespace

std::optional<ModelSource> model_source(std::string_view model_name)
{
    // Sizes as the repository publishes them, SHA-1 digests as whisper.cpp's
    // own list of its models gives them.
    if (model_name == "Small")
        return ModelSource{"ggml-small.bin", 487601967, "55356645c2b361a969dfd0ef2c5a50d530afd8d5"};
    if (model_name == "Medium")
        return ModelSource{"ggml-medium.bin", 1533763059, "fd9727b6e1217c2f614f9b698455c4ffd82463b4"};
    if (model_name == "Large")
        return ModelSource{"ggml-large-v1.bin", 3094623691, "b1caaf735c4cc1429223d5a74f0f4d0b9b59a299"};
    return std::nullopt;
}

std::uint8_t download_percentage(std::uint64_t received, std::uint64_t announced)
{
    // When nothing was announced, the result is 0 if nothing arrived either, and the cap
    // otherwise.
    if (announced == 0)
        return received == 0 ? 0 : 255;
    // Rounded, not truncated: 999 of 1000 bytes gives 99.9, stored as 100. A body larger than
    // announced, e.g. 2999 of 1000, gives 300, which is capped at 255.
    double percent = std::round(static_cast<double>(received) / static_cast<double>(announced) * 100.0);
    return percent >= 255.0 ? 255 : static_cast<std::uint8_t>(percent);
}

std::expected<std::string, std::string> download_model(const std::string& model_name, DownloadProgress& progress,
                                                       ModelManager& manager)
{
    // Refused before anything changes, the percentage included.
    if (auto plain = platform::check_plain_file_name("model name", model_name); !plain)
        return std::unexpected(plain.error());
    platform::print_line("Téléchargement du modèle: " + model_name);
    // Before the lock check: a refused request also resets a running
    // download's percentage until that download's next piece.
    set_progress(progress, 0);

    // Copied under the lock so fetch_model can run without holding the lock for the whole
    // transfer.
    std::string models_dir;
    {
        auto registry = manager.lock();
        if (registry->downloading_model)
            return std::unexpected("Un autre modèle est déjà en cours de téléchargement: "
                                   + *registry->downloading_model);
        // Checking the slot and claiming it happen under one lock, so two concurrent requests
        // cannot both start.
        registry->downloading_model = model_name;
        models_dir = registry->models_dir;
    }

    // The name is mapped only after the slot is claimed, so an unknown name must release the slot.
    auto source = model_source(model_name);
    if (!source) {
        release_download_lock(manager);
        return std::unexpected("Modèle inconnu: " + model_name);
    }
    auto fetched = fetch_model(model_name, *source, models_dir, progress);
    if (!fetched) {
        release_download_lock(manager);
        return std::unexpected(fetched.error());
    }
    return register_model(model_name, std::move(*fetched), manager);
}

std::optional<std::uint8_t> get_download_progress(DownloadProgress& progress, ModelManager& manager)
{
    auto registry = manager.lock();
    // Outside a download the stored percentage means nothing, so no value is returned.
    if (!registry->downloading_model)
        return std::nullopt;
    return *progress.lock();
}

// Returns a copy of the name, taken under the registry lock.
std::optional<std::string> get_downloading_model(ModelManager& manager) { return manager.lock()->downloading_model; }

} // namespace models
