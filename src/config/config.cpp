/*
 * Reads and writes the application settings as JSON in config.json. load_config turns every
 * failure into the defaults: it backs up a file it could not use and writes the defaults over it.
 * save_config instead reports failures to its caller. Both find the file through get_config_path,
 * which creates the folder when needed, and parse_app_config and serialize_app_config hold the
 * text format on their own.
 */
#include "config/config.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/files/private_files.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace config {

namespace {

std::expected<SystemSettings, std::string> system_settings_from_json(const platform::Json& value)
{
    // Fields come back in the order of the listed names, so index 0 is launch_on_login.
    auto fields = platform::read_record(value, "SystemSettings", {"launch_on_login"});
    if (!fields)
        return std::unexpected(fields.error());
    return platform::record_from_fields<SystemSettings>(platform::json_as_bool((*fields)[0]));
}

std::expected<AppConfig, std::string> app_config_from_json(const platform::Json& value)
{
    // Index 0 is language, 1 is input_device and 2 is system_settings, which is read by its own
    // record reader and can fail on its own.
    auto fields = platform::read_record(value, "AppConfig", {"language", "input_device", "system_settings"});
    if (!fields)
        return std::unexpected(fields.error());
    const std::vector<platform::Json>& field = *fields;
    return platform::record_from_fields<AppConfig>(
        platform::json_as_string(field[0]), platform::json_as_string(field[1]), system_settings_from_json(field[2]));
}

// Failures are only printed: the caller returns the defaults whether or not they reached the disk.
void write_defaults(const std::filesystem::path& path)
{
    auto text = serialize_app_config(AppConfig{});
    if (!text) {
        platform::print_error_line("Error serializing default config: " + text.error());
        return;
    }
    if (auto written = platform::write_file_atomically(path, *text); !written)
        platform::print_error_line("Error writing default config file: " + written.error());
}

} // namespace

std::filesystem::path get_config_path()
{
    // Without a settings folder the working directory is used.
    std::filesystem::path folder = platform::settings_dir().value_or(".");
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        std::error_code error;
        platform::create_private_folders(folder, error);
        // The failure is only printed, and the path is returned regardless.
        if (error)
            platform::print_error_line("Failed to create config directory: " + platform::os_error_text(error));
    }
    return folder / "config.json";
}

std::expected<AppConfig, std::string> parse_app_config(std::string_view text)
{
    auto value = platform::parse_json_strict(text);
    if (!value)
        return std::unexpected(value.error());
    return app_config_from_json(*value);
}

platform::Json system_settings_to_json(const SystemSettings& settings)
{
    return platform::Json{{"launch_on_login", settings.launch_on_login}};
}

std::expected<std::string, std::string> serialize_app_config(const AppConfig& config)
{
    platform::Json value;
    value["language"] = config.language;
    value["input_device"] = config.input_device;
    // Written key by key, so the keys nest as the reader expects, with system_settings holding
    // launch_on_login.
    value["system_settings"]["launch_on_login"] = config.system_settings.launch_on_login;
    return platform::to_pretty_json(value);
}

AppConfig load_config()
{
    std::filesystem::path path = get_config_path();
    struct stat status {};
    // A missing file, or one stat cannot reach, gets the defaults written and used.
    if (::stat(path.c_str(), &status) != 0) {
        write_defaults(path);
        return AppConfig{};
    }
    auto text = platform::read_file(path);
    // Text that is not valid UTF-8 is handled as a read failure, with the same backup and
    // defaults.
    if (text && !platform::is_valid_utf8(*text))
        text = std::unexpected(std::string("stream did not contain valid UTF-8"));
    if (!text) {
        platform::print_error_line("Error reading config file: " + text.error());
        // Kept beside the settings, so that they can still be recovered.
        platform::keep_backup_copy(path);
        write_defaults(path);
        return AppConfig{};
    }
    auto parsed = parse_app_config(*text);
    if (!parsed) {
        platform::print_error_line("Error parsing config file: " + parsed.error());
        platform::keep_backup_copy(path);
        write_defaults(path);
        return AppConfig{};
    }
    return *parsed;
}

std::expected<void, std::string> save_config(const AppConfig& config)
{
    std::filesystem::path path = get_config_path();
    auto text = serialize_app_config(config);
    if (!text) {
        std::string error = "Error serializing config: " + text.error();
        platform::print_error_line(error);
        return std::unexpected(error);
    }
    std::error_code ignored;
    // Makes sure the parent folder exists; its error is ignored and only the write's failure is
    // reported.
    platform::create_private_folders(path.parent_path(), ignored);
    if (auto written = platform::write_file_atomically(path, *text); !written) {
        std::string error = "Error writing config file: " + written.error();
        platform::print_error_line(error);
        return std::unexpected(error);
    }
    return {};
}

} // namespace config
