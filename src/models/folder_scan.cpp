/*
 * Rebuilds registry entries from the models folder: each sub-folder holding a .bin file becomes
 * one LocalModel named after the folder. scan_models_folder lists the sub-folders, model_in_folder
 * lists each one's files, and FolderFindings sorts those files by extension and name into model,
 * vocabulary and config paths. A listing error ends that listing early rather than failing it.
 */
#include "models/folder_scan.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/utilities/text.h"

namespace models {
namespace fs = std::filesystem;

namespace {

// What the files of one model's sub-folder say; the entry listed last wins.
struct FolderFindings {
    std::optional<std::string> model_path;
    std::optional<std::string> vocabulary_path;
    std::optional<std::string> config_path;

    // Extension tests ignore case, but the "vocab" and "config" tests on the name do not; a name
    // holding both words counts as vocabulary, since that test comes first.
    void consider(const fs::path& entry)
    {
        auto extension = lower_case_extension(entry.filename());
        if (!extension)
            return;
        std::string name = platform::path_to_text(entry.filename());
        std::string path = platform::path_to_text(entry);
        if (*extension == "bin")
            model_path = path;
        else if (*extension == "vocab")
            vocabulary_path = path;
        else if (*extension == "json" && name.find("vocab") != std::string::npos)
            vocabulary_path = path;
        else if (*extension == "json" && name.find("config") != std::string::npos)
            config_path = path;
    }
};

std::optional<LocalModel> model_in_folder(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return std::nullopt;
    FolderFindings findings;
    // An error while advancing keeps what was found so far.
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        findings.consider(it->path());
    }
    if (!findings.model_path)
        return std::nullopt;
    return LocalModel{
        .name = platform::path_to_text(folder.filename()),
        .path = *findings.model_path,
        .model_type = "bin",
        .size_mb = size_in_mib(fs::path(*findings.model_path)),
        .vocabulary_path = findings.vocabulary_path,
        .config_path = findings.config_path,
    };
}

} // namespace

std::optional<std::string> lower_case_extension(const fs::path& name)
{
    std::string text = platform::path_to_text(name.filename());
    auto dot = text.rfind('.');
    // E.g. "Model.BIN" gives "bin", ".bashrc" gives nothing, and "a." gives an empty extension.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    std::string extension = text.substr(dot + 1);
    // Only ASCII A to Z are lowered; other bytes are kept as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

std::uint32_t size_in_mib(const fs::path& file)
{
    std::error_code error;
    auto bytes = fs::file_size(file, error);
    if (error)
        return 0;
    // E.g. 487601967 bytes shift down to 465 MiB; sizes past 2^32 - 1 MiB are capped.
    return static_cast<std::uint32_t>(std::min<std::uintmax_t>(bytes >> 20, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<LocalModel> scan_models_folder(const fs::path& models_dir)
{
    std::vector<LocalModel> models;
    std::error_code error;
    fs::directory_iterator entries(models_dir, error);
    if (error)
        return models;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::error_code status_error;
        // Plain files and entries whose status cannot be read are skipped.
        if (!fs::is_directory(it->path(), status_error))
            continue;
        if (auto model = model_in_folder(it->path()))
            models.push_back(std::move(*model));
    }
    return models;
}

} // namespace models
