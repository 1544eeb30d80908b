#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/desktop_shell.h"
#include "platform/image.h"

namespace app {

// The icons of the three items that carry one; a missing icon leaves its item without.
struct TrayMenuIcons {
    std::optional<platform::RgbaImage> file;
    std::optional<platform::RgbaImage> settings;
    std::optional<platform::RgbaImage> about;
};

// The tray menu, top to bottom: Transcribe File, Configuration, About, a separator, Quit.
std::vector<platform::MenuEntry> build_tray_menu(TrayMenuIcons icons);

// The tray menu's handler: shows `main` on a page, shows `credits`, or quits.
void handle_tray_menu_event(const platform::AppHandlePtr& app, std::string_view id);

// The settings a closed window is created again with.
platform::WindowSettings recreated_main_window(std::string_view route);
platform::WindowSettings recreated_credits_window();

} // namespace app
