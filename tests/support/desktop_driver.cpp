/*
 * Drives a running app from outside by running desktop tools as short-lived children: xdotool,
 * xclip and import get DISPLAY set, and gdbus gets the session bus address. Every call goes
 * through run_tool, and success means ToolResult::ok(). Tray access first finds which bus
 * connection exports a dbusmenu under /org/ayatana/NotificationItem and caches that owner and
 * path; layouts are read and click events sent to it. m_tray_failure keeps the latest reason the
 * tray could not be reached or read.
 */
#include "support/desktop_driver.h"

#include <regex>
#include <sstream>

namespace test_env {

namespace {

// Splits on whitespace; xdotool prints one window id per line.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

} // namespace

DesktopDriver::DesktopDriver(std::string display, std::string bus_address, TrayLabels labels)
    : m_display(std::move(display)), m_bus(std::move(bus_address)), m_labels(labels)
{
}

// The arguments follow the program name, under a 30 s limit.
ToolResult DesktopDriver::xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, display_env(), 30s);
}

// The output is split whatever the status, so no match yields an empty list.
std::vector<std::string> DesktopDriver::visible_windows(const std::string& title) const
{
    // Exit status 1 is "none found".
    return words(xdotool({"search", "--onlyvisible", "--name", title}).out);
}

std::optional<Rect> DesktopDriver::window_geometry(const std::string& window) const
{
    // --shell prints KEY=value lines; "WIDTH=640" sets width 640, and atoi gives 0 for a value
    // that is not a number.
    auto shown = xdotool({"getwindowgeometry", "--shell", window});
    if (!shown.ok())
        return std::nullopt;
    Rect rect;
    std::istringstream in(shown.out);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            rect.x = value;
        if (key == "Y")
            rect.y = value;
        if (key == "WIDTH")
            rect.width = value;
        if (key == "HEIGHT")
            rect.height = value;
    }
    // A missing or non-positive size, including a failed parse, gives nothing.
    if (rect.width <= 0 || rect.height <= 0)
        return std::nullopt;
    return rect;
}

std::vector<std::string> DesktopDriver::visible_window_titles() const
{
    // "." matches any non-empty title, and getwindowname "%@" prints the title of every window
    // found, one per line. A failed search prints nothing and so gives an empty list.
    auto listed = xdotool({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"});
    std::vector<std::string> titles;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            titles.push_back(line);
    return titles;
}

bool DesktopDriver::press(const std::string& keys) const { return xdotool({"key", keys}).ok(); }

std::optional<std::string> DesktopDriver::focused_window() const
{
    auto asked = xdotool({"getwindowfocus"});
    auto id = words(asked.out);
    // Exactly one word is required, so empty or unexpected output gives nothing.
    if (!asked.ok() || id.size() != 1)
        return std::nullopt;
    return id.front();
}

// Through the window manager, as a click on the window would.
bool DesktopDriver::focus(const std::string& window) const
{
    // --sync makes xdotool wait until the window is active.
    return xdotool({"windowactivate", "--sync", window}).ok();
}

bool DesktopDriver::click(int x, int y, int button) const
{
    // One xdotool run moves, waits 0.3 s, then clicks: click(10, 20, 3) runs "xdotool mousemove 10
    // 20 sleep 0.3 click 3".
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", std::to_string(button)})
        .ok();
}

std::optional<std::string> DesktopDriver::clipboard() const
{
    auto read = run_tool({"xclip", "-o", "-selection", "clipboard"}, display_env(), 20s);
    if (!read.ok())
        return std::nullopt;
    // The text is returned exactly as xclip printed it.
    return read.out;
}

bool DesktopDriver::screenshot(const fs::path& file) const
{
    // Both a successful run and an existing file are required.
    return run_tool({"import", "-window", "root", file.string()}, display_env(), 60s).ok() && fs::exists(file);
}

ToolResult DesktopDriver::gdbus(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"gdbus"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Runs with DBUS_SESSION_BUS_ADDRESS set to m_bus, under a 20 s limit.
    return run_tool(argv, bus_env(), 20s);
}

// The indicator exports its item under /org/ayatana/NotificationItem/<id>
// and the menu below it, on the app's own connection to the bus.
bool DesktopDriver::find_tray_menu()
{
    // Only a found menu is cached; after a failure each call repeats the whole search.
    if (m_menu_owner)
        return true;
    auto names = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                        "--method", "org.freedesktop.DBus.ListNames"});
    if (!names.ok()) {
        m_tray_failure = "ListNames: " + names.describe();
        return false;
    }
    // Matches only quoted unique connection names, skipping well-known ones; substr strips the
    // quotes, "':1.42'" becoming ":1.42".
    const std::regex unique_name("':[0-9]+\\.[0-9]+'");
    // Each "node <id> {" line of the introspection is one item under NotificationItem.
    const std::regex child_node("node ([A-Za-z0-9_]+) \\{");
    // Set before the loop so it stands when no connection matches; connections that fail
    // introspection are skipped silently.
    m_tray_failure = "no connection on the bus exports a menu under /org/ayatana/NotificationItem";
    for (auto it = std::sregex_iterator(names.out.begin(), names.out.end(), unique_name); it != std::sregex_iterator();
         ++it) {
        std::string name = it->str().substr(1, it->str().size() - 2);
        auto items =
            gdbus({"introspect", "--session", "--dest", name, "--object-path", "/org/ayatana/NotificationItem"});
        if (!items.ok())
            continue;
        for (auto node = std::sregex_iterator(items.out.begin(), items.out.end(), child_node);
             node != std::sregex_iterator(); ++node) {
            std::string path = "/org/ayatana/NotificationItem/" + (*node)[1].str() + "/Menu";
            auto menu = gdbus({"introspect", "--session", "--dest", name, "--object-path", path});
            // A path counts only when its introspection names the dbusmenu interface.
            if (menu.ok() && menu.out.find("com.canonical.dbusmenu") != std::string::npos) {
                m_menu_owner = name;
                m_menu_path = path;
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> DesktopDriver::layout_once()
{
    if (!find_tray_menu())
        return std::nullopt;
    // Parent 0 (the root) and depth -1 (all levels) fetch the whole menu with the three named
    // properties; the raw gdbus text is returned.
    auto layout = gdbus({"call", "--session", "--dest", *m_menu_owner, "--object-path", m_menu_path, "--method",
                         "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "['label','type','icon-data']"});
    if (!layout.ok()) {
        m_tray_failure = "GetLayout: " + layout.describe();
        return std::nullopt;
    }
    return layout.out;
}

std::string DesktopDriver::tray_layout()
{
    std::optional<std::string> layout;
    // layout_once is retried every 50 ms for up to 30 s, since the app may not export its menu
    // yet; the assignment in the lambda keeps the last answer, and a timeout gives "".
    poll_until(30s, [&] { return (layout = layout_once()).has_value(); });
    return layout.value_or("");
}

std::map<std::string, int> DesktopDriver::tray_items()
{
    std::map<std::string, int> items;
    const std::string layout = tray_layout();
    // Captures the id and label of each item whose first printed property is its label.
    const std::regex item(R"(\((\d+), \{'label': <'([^']*)'>)");
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), item); it != std::sregex_iterator(); ++it) {
        std::string label = (*it)[2].str();
        if (m_labels == TrayLabels::Trimmed)
            label.erase(label.find_last_not_of(' ') + 1);
        items[label] = std::stoi((*it)[1].str());
    }
    // Set only when a layout came back without labels; an empty layout keeps the reason given by
    // find_tray_menu or layout_once.
    if (items.empty() && !layout.empty())
        m_tray_failure = "no labelled item in the menu layout: " + layout;
    return items;
}

ToolResult DesktopDriver::choose_tray_item(const std::string& label)
{
    auto items = tray_items();
    auto found = items.find(label);
    if (found == items.end()) {
        // ran stays false, so ok() is false.
        ToolResult missing;
        missing.err = "no tray item \"" + label + "\" (" + m_tray_failure + ")";
        return missing;
    }
    // Event takes the item id, the event name, variant data (<0>) and a timestamp (0).
    return gdbus({"call", "--session", "--dest", *m_menu_owner, "--object-path", m_menu_path, "--method",
                  "com.canonical.dbusmenu.Event", "--", std::to_string(found->second), "clicked", "<0>", "0"});
}

} // namespace test_env
