#include "shortcuts/shortcut_commands.h"

#include "platform/files/atomic_file.h"
#include "platform/utilities/console.h"
#include "platform/utilities/text.h"
#include "shortcuts/listener_cells.h"
#include "shortcuts/printed_forms.h"
#include "shortcuts/shortcut_json.h"
#include "shortcuts/shortcut_text.h"

namespace shortcuts {

namespace {

void save_shortcut(const ShortcutConfig& config)
{
    auto path = get_config_path();
    if (!path) {
        platform::print_error_line("Could not determine config path for saving");
        return;
    }
    auto text = shortcut_config_to_json(config);
    if (!text) {
        platform::print_error_line("Failed to serialize config: " + text.error());
        return;
    }
    if (auto written = platform::write_file_atomically(*path, *text); !written) {
        platform::print_error_line("Failed to write config file: " + written.error());
        return;
    }
    platform::print_line("Successfully saved config to: " + platform::debug_quoted(platform::path_to_text(*path)));
}

} // namespace

std::string get_recorder_shortcut(ShortcutManager& manager)
{
    auto config = manager.lock();
    return shortcut_display_text(*config);
}

std::expected<void, std::string> set_recorder_shortcut(std::string_view shortcut, const platform::AppHandlePtr& app,
                                                       ShortcutManager& manager)
{
    ShortcutConfig config = parse_shortcut_text(shortcut);
    if (is_reserved(config)) {
        platform::print_line("This shortcut is reserved by the system: " + printed(config));
        return std::unexpected(std::string(reserved_shortcut_error));
    }
    platform::print_line("New active shortcut: " + printed(config.shortcut()));
    *manager.lock() = config;
    store_current_shortcut(config);
    save_shortcut(config);
    if (app)
        app->emit_event("shortcut-changed");
    return {};
}

} // namespace shortcuts
