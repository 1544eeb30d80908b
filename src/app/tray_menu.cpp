/*
 * Builds the tray menu and handles its item ids. The ids "file", "settings", "about" and "quit"
 * tie build_tray_menu to handle_tray_menu_event; an id known to only one side ends in a printed
 * "not handled" line. Items show the main window on a page, or the credits window. A closed window
 * is created again with the fixed settings from the recreated_* functions.
 */
#include "app/tray_menu.h"

#include <string>

#include "platform/utilities/console.h"
#include "platform/utilities/text.h"

namespace app {

namespace {

// The trailing spaces are part of the texts: they widen the menu.
constexpr std::string_view file_text = "Transcribe File               ";
constexpr std::string_view settings_text = "Configuration               ";

// Marks the item as able to carry an icon even when its icon failed to load and `icon` is empty.
platform::MenuItem icon_item(std::string_view id, std::string_view text, std::optional<platform::RgbaImage> icon)
{
    platform::MenuItem item;
    item.id = std::string(id);
    item.text = std::string(text);
    item.can_have_icon = true;
    item.icon = std::move(icon);
    return item;
}

// The handler has no error path of its own: a failed window operation leaves
// things as they are, and the process goes on.
void show_and_focus(const platform::AppHandlePtr& app, std::string_view label)
{
    (void)app->show_window(label);
    (void)app->focus_window(label);
}

void show_main_on(const platform::AppHandlePtr& app, std::string_view route)
{
    // An open main window is navigated by a script that sets location.href to the route, e.g.
    // 'file'. The route goes into quotes as it is, so callers here pass only fixed routes.
    if (app->window_exists("main")) {
        show_and_focus(app, "main");
        (void)app->eval_in_window("main", "window.location.href = '" + std::string(route) + "'");
        return;
    }
    // A closed main window is created already on the route, so no script is needed; a failed
    // creation shows nothing.
    if (app->create_window(recreated_main_window(route)))
        show_and_focus(app, "main");
}

void show_credits(const platform::AppHandlePtr& app)
{
    // The credits window is created only when missing; if creation fails, nothing is shown.
    if (!app->window_exists("credits") && !app->create_window(recreated_credits_window()))
        return;
    show_and_focus(app, "credits");
}

} // namespace

std::vector<platform::MenuEntry> build_tray_menu(TrayMenuIcons icons)
{
    platform::MenuItem quit;
    // Quit carries no icon and keeps the item's default icon setting.
    quit.id = "quit";
    quit.text = "Quit";
    return {
        icon_item("file", file_text, std::move(icons.file)),
        icon_item("settings", settings_text, std::move(icons.settings)),
        icon_item("about", "About", std::move(icons.about)),
        platform::MenuSeparator{},
        quit,
    };
}

platform::WindowSettings recreated_main_window(std::string_view route)
{
    platform::WindowSettings settings;
    settings.label = "main";
    settings.url = std::string(route);
    settings.title = "Lirra";
    // The main window is 650 by 600 with a hidden title and cannot be resized.
    settings.width = 650;
    settings.height = 600;
    settings.hidden_title = true;
    settings.resizable = false;
    settings.decorations = true;
    return settings;
}

platform::WindowSettings recreated_credits_window()
{
    platform::WindowSettings settings;
    settings.label = "credits";
    settings.url = "credits";
    settings.title = "Credits";
    settings.width = 500;
    settings.height = 180;
    settings.hidden_title = true;
    settings.resizable = false;
    settings.decorations = true;
    // Credits stays above other windows, unlike the main window.
    settings.always_on_top = true;
    return settings;
}

void handle_tray_menu_event(const platform::AppHandlePtr& app, std::string_view id)
{
    if (id == "quit") {
        // Ends the application with status 0.
        app->exit(0);
    } else if (id == "file") {
        show_main_on(app, "file");
    } else if (id == "settings") {
        show_main_on(app, "configuration");
    } else if (id == "about") {
        show_credits(app);
    } else {
        // Unknown ids only print a line and change nothing.
        platform::print_line("menu item " + platform::debug_quoted(id) + " not handled");
    }
}

} // namespace app
