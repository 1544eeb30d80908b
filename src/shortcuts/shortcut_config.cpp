/*
 * Finds shortcut.json in the application's data folder and loads it, falling back to a
 * default-constructed ShortcutConfig whenever the path, the file or its parse fails. The same path
 * serves saving, so both go through the folder creation here.
 */
#include "shortcuts/shortcut_config.h"

#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/files/private_files.h"
#include "platform/utilities/console.h"
#include "platform/utilities/text.h"
#include "shortcuts/shortcut_json.h"

namespace shortcuts {

namespace {

std::optional<std::filesystem::path> config_folder() { return platform::lirra_data_dir(); }

} // namespace

std::optional<std::filesystem::path> get_config_path()
{
    auto folder = config_folder();
    if (!folder)
        return std::nullopt;
    // The folders are created each time the path is asked for; an error there makes the path
    // unavailable, so loading and saving both give up.
    std::error_code error;
    platform::create_private_folders(*folder, error);
    if (error)
        return std::nullopt;
    return *folder / "shortcut.json";
}

ShortcutConfig load_shortcut_config()
{
    auto path = get_config_path();
    if (!path) {
        platform::print_error_line("Could not determine config path");
        return {};
    }
    auto text = platform::read_file(*path);
    // An unreadable file and one that is not UTF-8 both count as missing and print the same line.
    if (!text || !platform::is_valid_utf8(*text)) {
        platform::print_line("Config file not found, using default");
        return {};
    }
    auto config = parse_shortcut_config(*text);
    if (!config) {
        platform::print_error_line("Error parsing config: " + config.error());
        // The parse error is printed and the default used instead.
        return {};
    }
    return *config;
}

} // namespace shortcuts
