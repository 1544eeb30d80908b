/*
 * Commands to read and change the recorder shortcut. Reading renders the config the manager holds;
 * setting parses the text, refuses reserved shortcuts, writes shortcut.json, and only then updates
 * the manager, the listener's cell and the pages. Every refusal or failure returns before any of
 * those three changes.
 */
#include "shortcuts/shortcut_commands.h"

#include <utility>

#include "platform/files/atomic_file.h"
#include "platform/utilities/console.h"
#include "platform/utilities/text.h"
#include "shortcuts/listener_cells.h"
#include "shortcuts/printed_forms.h"
#include "shortcuts/shortcut_json.h"
#include "shortcuts/shortcut_text.h"

namespace shortcuts {

namespace {

// Prints the error and returns it, so every save failure is both logged and reported to the
// caller.
std::unexpected<std::string> save_failed(std::string error)
{
    platform::print_error_line(error);
    return std::unexpected(std::move(error));
}

std::expected<void, std::string> save_shortcut(const ShortcutConfig& config)
{
    auto path = get_config_path();
    // get_config_path also creates the folders, and a failure there ends up here too.
    if (!path)
        return save_failed("Could not determine config path for saving");
    auto text = shortcut_config_to_json(config);
    if (!text)
        return save_failed("Failed to serialize config: " + text.error());
    if (auto written = platform::write_file_atomically(*path, *text); !written)
        return save_failed("Failed to write config file: " + written.error());
    platform::print_line("Successfully saved config to: " + platform::debug_quoted(platform::path_to_text(*path)));
    return {};
}

} // namespace

std::string get_recorder_shortcut(ShortcutManager& manager)
{
    // The manager stays locked only while the text is made.
    auto config = manager.lock();
    return shortcut_display_text(*config);
}

std::expected<void, std::string> set_recorder_shortcut(std::string_view shortcut, const platform::AppHandlePtr& app,
                                                       ShortcutManager& manager)
{
    // A parse error is returned as it is, without being printed.
    auto parsed = parse_shortcut_text(shortcut);
    if (!parsed)
        return std::unexpected(parsed.error());
    const ShortcutConfig& config = *parsed;
    if (is_reserved(config)) {
        platform::print_line("This shortcut is reserved by the system: " + printed(config));
        return std::unexpected(std::string(reserved_shortcut_error));
    }
    // Stored first: a shortcut that cannot be kept is not made active, so
    // that what is shown and grabbed now is what the next start uses.
    if (auto saved = save_shortcut(config); !saved)
        return saved;
    // The manager is updated before the listener's cell, which then has the taps refresh their
    // consumed keys.
    platform::print_line("New active shortcut: " + printed(config.shortcut()));
    *manager.lock() = config;
    store_current_shortcut(config);
    if (app)
        app->emit_event("shortcut-changed");
    return {};
}

} // namespace shortcuts
