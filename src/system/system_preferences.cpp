#include "system/system_preferences.h"

#include <array>
#include <utility>

#include "platform/process.h"
#include "system/settings_panels.h"

namespace system_integration {

namespace {

constexpr std::string_view security_pane = "x-apple.systempreferences:com.apple.preference.security";

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> privacy_panes {{
    {"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
    {"appleevents", "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"},
    {"microphone", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
}};

} // namespace

std::string_view system_preferences_address(std::string_view section)
{
    for (const auto& [name, address] : privacy_panes) {
        if (name == section)
            return address;
    }
    return security_pane;
}

std::expected<void, std::string> open_system_preferences_macos(const std::string& section)
{
    auto opened = platform::run_process("open", {std::string(system_preferences_address(section))});
    if (!opened)
        return std::unexpected("Failed to open system preferences: " + opened.error());
    return {};
}

std::expected<void, std::string> open_system_preferences(const std::string& section)
{
#ifdef __APPLE__
    return open_system_preferences_macos(section);
#else
    if (auto opened = open_settings_panel(section); !opened)
        return std::unexpected("Failed to open system preferences: " + opened.error());
    return {};
#endif
}

} // namespace system_integration
