/*
 * Converts the model registry to and from its JSON state file. Saving turns each LocalModel into
 * an object with model_to_json, builds the text through state_to_text and replaces the file
 * atomically. Loading reads the bytes, refuses text that is not UTF-8, parses it and rebuilds the
 * registry field by field, with readers whose errors name the rejected key.
 */
#include "models/state_file.h"

#include <cstdint>
#include <limits>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/private_files.h"
#include "platform/utilities/json.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace models {
namespace {

using platform::Json;

Json model_to_json(const LocalModel& model)
{
    Json json = Json::object();
    json["name"] = model.name;
    json["path"] = model.path;
    json["model_type"] = model.model_type;
    json["size_mb"] = model.size_mb;
    // An absent path is written as null, which optional_text reads back as absent, so saving and
    // then loading keeps it absent.
    json["vocabulary_path"] = platform::json_or_null(model.vocabulary_path);
    json["config_path"] = platform::json_or_null(model.config_path);
    return json;
}

std::unexpected<std::string> refused(std::string_view key, std::string_view expected)
{
    // Gives, for example, "`size_mb`: expected a whole number from 0 to 4294967295"; the
    // backquoted key tells which field was rejected.
    return std::unexpected("`" + std::string(key) + "`: expected " + std::string(expected));
}

std::expected<std::string, std::string> required_text(const Json& object, std::string_view key)
{
    auto it = object.find(key);
    // A key that is present but holds another type, such as a number, is refused just like a
    // missing one.
    if (it == object.end() || !it->is_string())
        return refused(key, "a string");
    return it->get<std::string>();
}

// Missing and null both read as absent.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return refused(key, "a string or null");
    return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::uint32_t, std::string> required_size(const Json& object, std::string_view key)
{
    auto it = object.find(key);
    // The range is checked before the cast so that large values cannot wrap: 4294967296 is
    // refused, not loaded as 0.
    if (it == object.end() || !it->is_number_unsigned()
        || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return refused(key, "a whole number from 0 to 4294967295");
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::expected<LocalModel, std::string> model_from_json(const Json& json)
{
    if (!json.is_object())
        return refused("installed_models", "objects");
    return platform::record_from_fields<LocalModel>(
        required_text(json, "name"), required_text(json, "path"), required_text(json, "model_type"),
        required_size(json, "size_mb"), optional_text(json, "vocabulary_path"), optional_text(json, "config_path"));
}

std::expected<std::vector<LocalModel>, std::string> installed_models_from_json(const Json& json)
{
    auto models = json.find("installed_models");
    if (models == json.end() || !models->is_array())
        return refused("installed_models", "an array");
    std::vector<LocalModel> installed;
    for (const auto& element : *models) {
        auto model = model_from_json(element);
        // The first bad element ends the whole load, and its error does not say which position in
        // the array it came from.
        if (!model)
            return std::unexpected(model.error());
        installed.push_back(std::move(*model));
    }
    return installed;
}

} // namespace

std::expected<std::string, std::string> state_to_text(const LocalModelManager& manager)
{
    Json json = Json::object();
    json["models_dir"] = manager.models_dir;
    json["installed_models"] = platform::json_array(manager.installed_models, model_to_json);
    json["active_model"] = platform::json_or_null(manager.active_model);
    json["downloading_model"] = platform::json_or_null(manager.downloading_model);
    return platform::to_pretty_json(json);
}

std::expected<LocalModelManager, std::string> state_from_text(std::string_view text)
{
    auto json = platform::parse_json_strict(text);
    if (!json)
        return std::unexpected(json.error());
    // Valid JSON whose top level is an array or a number is refused here, before any key is looked
    // up.
    if (!json->is_object())
        return std::unexpected("the state file is not a JSON object");
    return platform::record_from_fields<LocalModelManager>(
        required_text(*json, "models_dir"), installed_models_from_json(*json), optional_text(*json, "active_model"),
        optional_text(*json, "downloading_model"));
}

std::expected<void, std::string> save_state_to(const std::filesystem::path& file, const LocalModelManager& manager)
{
    auto folder = file.parent_path();
    // A bare file name has no parent folder; this is the text save_model_manager_state documents
    // for that case.
    if (folder.empty())
        return std::unexpected("Failed to get config directory");
    std::error_code error;
    // The folder must exist before the write, because the atomic write puts its temporary file in
    // the same folder.
    platform::create_private_folders(folder, error);
    if (error)
        return std::unexpected(platform::os_error_text(error));
    auto text = state_to_text(manager);
    if (!text)
        return std::unexpected(text.error());
    return platform::write_file_atomically(file, *text);
}

std::expected<LocalModelManager, std::string> load_state_from(const std::filesystem::path& file)
{
    auto bytes = platform::read_file(file);
    if (!bytes)
        return std::unexpected(bytes.error());
    // Invalid UTF-8 is refused before parsing, with its own message, so the parser only ever sees
    // valid text.
    if (!platform::is_valid_utf8(*bytes))
        return std::unexpected("stream did not contain valid UTF-8");
    return state_from_text(*bytes);
}

} // namespace models
