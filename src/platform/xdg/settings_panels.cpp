/*
 * Maps a privacy section to the command that opens the matching page of a desktop's settings. Each
 * row of known_desktops turns into one argv through panel_of, and the rows keep their table order.
 * installed_settings_panel moves the desktops named in XDG_CURRENT_DESKTOP to the front and picks
 * the first whose program can be found. open_settings_panel starts that program, or lists every
 * program it looked for.
 */
#include "platform/xdg/settings_panels.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/process.h"

namespace platform::xdg {

namespace {

struct Desktop {
    const char* name;
    const char* program;
    const char* sound;                   // arguments for the sound panel, or nullptr
    const char* keyboard;                // arguments for the keyboard panel
    // Set only where the desktop's settings program has no argument for the panel; it then
    // replaces program and panel both.
    const char* sound_program = nullptr; // when the sound panel is a program of its own
    const char* keyboard_program = nullptr;
};

// The table order is the order of preference among desktops that are not current.
const Desktop known_desktops[] = {
    {"GNOME", "gnome-control-center", "sound", "keyboard"},
    {"KDE", "systemsettings", "kcm_pulseaudio", "kcm_keyboard"},
    {"X-Cinnamon", "cinnamon-settings", "sound", "keyboard"},
    {"XFCE", "xfce4-settings-manager", nullptr, nullptr, "pavucontrol", "xfce4-keyboard-settings"},
    {"MATE", "mate-control-center", nullptr, nullptr, "mate-volume-control", "mate-keyboard-properties"},
};

SettingsPanel panel_of(const Desktop& desktop, std::string_view section)
{
    // Only these two sections pick a panel. Any other text falls through to the settings program
    // with no arguments.
    const bool sound = section == "microphone";
    const bool keyboard = section == "accessibility";
    // A separate program wins over panel arguments. For "microphone", XFCE gives {"pavucontrol"},
    // while GNOME gives {"gnome-control-center", "sound"}.
    const char* own_program = sound ? desktop.sound_program : keyboard ? desktop.keyboard_program : nullptr;
    if (own_program != nullptr)
        return {desktop.name, {own_program}};
    const char* panel = sound ? desktop.sound : keyboard ? desktop.keyboard : nullptr;
    if (panel != nullptr)
        return {desktop.name, {desktop.program, panel}};
    return {desktop.name, {desktop.program}};
}

bool is_current_desktop(const std::string& name)
{
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable reads as an empty list, so no desktop is current.
    std::string_view list = current != nullptr ? current : "";
    while (!list.empty()) {
        std::size_t colon = list.find(':');
        // Each colon-separated entry must match exactly. With "ubuntu:GNOME", the second pass
        // matches GNOME. When no colon is left, substr(0, npos) is the last entry whole.
        if (list.substr(0, colon) == name)
            return true;
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return false;
}

std::string program_names(const std::vector<SettingsPanel>& panels)
{
    std::string names;
    for (const SettingsPanel& panel : panels)
        names += (names.empty() ? "" : ", ") + panel.argv.front();
    return names;
}

} // namespace

std::vector<SettingsPanel> settings_panels_for(std::string_view section)
{
    std::vector<SettingsPanel> panels;
    for (const Desktop& desktop : known_desktops)
        panels.push_back(panel_of(desktop, section));
    return panels;
}

std::optional<SettingsPanel> installed_settings_panel(std::string_view section)
{
    std::vector<SettingsPanel> panels = settings_panels_for(section);
    // The partition is stable, so both halves keep table order. With XDG_CURRENT_DESKTOP=MATE,
    // MATE comes first, then GNOME, KDE, X-Cinnamon and XFCE.
    std::ranges::stable_partition(panels, [](const SettingsPanel& panel) { return is_current_desktop(panel.desktop); });
    for (const SettingsPanel& panel : panels)
        if (platform::find_program(panel.argv.front()))
            return panel;
    return std::nullopt;
}

std::expected<void, std::string> open_settings_panel(std::string_view section)
{
    auto panel = installed_settings_panel(section);
    if (!panel)
        return std::unexpected("no desktop settings program is installed (looked for "
                               + program_names(settings_panels_for(section)) + ")");
    // The argv is split into the program name and the arguments that follow it.
    std::vector<std::string> args(panel->argv.begin() + 1, panel->argv.end());
    return platform::start_process(panel->argv.front(), args);
}

} // namespace platform::xdg
