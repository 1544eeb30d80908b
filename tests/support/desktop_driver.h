#pragma once
// What a user and a tray host do to a running app, through the tools of
// the desktop: key presses and clicks (xdotool), the clipboard (xclip),
// screenshots (ImageMagick), the tray menu over D-Bus (gdbus).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace test_env {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The tray menu's labels as the app exports them (padded with spaces to
// widen the menu), or with the padding trimmed.
enum class TrayLabels { AsExported, Trimmed };

class DesktopDriver {
public:
    // `bus_address`: the session bus the app's tray menu is on, if any.
    explicit DesktopDriver(std::string display, std::string bus_address = {}, TrayLabels labels = TrayLabels::Trimmed);

    ToolResult xdotool(const std::vector<std::string>& args) const;
    // Ids of the mapped windows whose title matches the regular expression.
    std::vector<std::string> visible_windows(const std::string& title) const;
    // Titles of the windows mapped on screen.
    std::vector<std::string> visible_window_titles() const;
    std::optional<Rect> window_geometry(const std::string& window) const;
    // Presses a key combination such as "ctrl+space".
    bool press(const std::string& keys) const;
    // The window that has the keyboard focus (xdotool's decimal id), and
    // activating a window as a user's click would (needs a window manager).
    std::optional<std::string> focused_window() const;
    bool focus(const std::string& window) const;
    // A click at screen coordinates: button 1 left, 3 right.
    bool click(int x, int y, int button = 1) const;
    // CLIPBOARD's text, or nothing when it could not be read.
    std::optional<std::string> clipboard() const;
    // Grabs the whole screen into a picture file.
    bool screenshot(const fs::path& file) const;

    // The tray menu's layout as exported over D-Bus (labels, types and
    // icons), once the app exports one; empty when it does not in time.
    std::string tray_layout();
    // The tray menu: label -> item id.
    std::map<std::string, int> tray_items();
    // Sends what a tray host sends when the user chooses an item.
    ToolResult choose_tray_item(const std::string& label);
    const std::string& tray_failure() const { return m_tray_failure; }

    EnvChanges display_env() const { return {{"DISPLAY", m_display}}; }
    EnvChanges bus_env() const { return {{"DBUS_SESSION_BUS_ADDRESS", m_bus}}; }

private:
    ToolResult gdbus(const std::vector<std::string>& args) const;
    bool find_tray_menu();
    std::optional<std::string> layout_once();

    std::string m_display;
    std::string m_bus;
    TrayLabels m_labels;
    std::optional<std::string> m_menu_owner;
    std::string m_menu_path;
    std::string m_tray_failure;
};

} // namespace test_env
