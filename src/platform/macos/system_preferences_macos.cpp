/*
 * Maps a privacy section name to its System Settings address and opens that address with the open
 * command.
 */
#include "platform/macos/system_preferences_macos.h"

#include <array>
#include <utility>

#include "platform/process.h"

namespace platform::macos {

namespace {

constexpr std::string_view security_pane = "x-apple.systempreferences:com.apple.preference.security";

// Three fixed pairs are searched in order, and the first exact name match wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> privacy_panes{{
    {"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
    {"appleevents", "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"},
    {"microphone", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
}};

} // namespace

std::string_view system_preferences_address(std::string_view section)
{
    for (const auto& [name, address] : privacy_panes) {
        // The comparison is exact, so "Microphone" falls through to the general security pane.
        if (name == section)
            return address;
    }
    return security_pane;
}

std::expected<void, std::string> open_system_preferences_pane(std::string_view section)
{
    auto opened = run_process("open", {std::string(system_preferences_address(section))});
    if (!opened)
        return std::unexpected(opened.error());
    return {};
}

} // namespace platform::macos
