#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app_handle.h"
#include "platform/image.h"

namespace platform {

// Whether the application shows a Dock icon and a menu bar of its own.
enum class ActivationPolicy { Regular, Accessory, Prohibited };

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<RgbaImage> icon; // only an item that can carry an icon has one
    bool can_have_icon = false;
    std::optional<std::string> accelerator;
};

struct MenuSeparator {};

using MenuEntry = std::variant<MenuItem, MenuSeparator>;

using MenuHandler = std::function<void(const AppHandlePtr& app, std::string_view item_id)>;

struct TrayIcon {
    RgbaImage image;
    std::vector<MenuEntry> menu;
    MenuHandler on_menu_event;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    bool icon_is_template = false;
};

using ShellResult = std::expected<void, std::string>;

// What the setup hook needs of the desktop shell beyond the application
// handle. Called on the main thread only.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    virtual AppHandlePtr app_handle() = 0;
    // The folder the bundle's resources (icons/…) are shipped in.
    virtual std::optional<std::filesystem::path> resource_dir() = 0;
    virtual ShellResult set_activation_policy(ActivationPolicy policy) = 0;
    virtual const RgbaImage& default_window_icon() = 0;
    // Builds the menu and the tray icon; they live until the process ends.
    virtual ShellResult create_tray_icon(TrayIcon tray) = 0;
    // Whether a tray host (a status-notifier watcher on the session bus)
    // shows the tray icon now; a desktop without one shows none.
    virtual bool tray_host_present() = 0;
};

} // namespace platform
