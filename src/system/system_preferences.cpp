/*
 * Passes the section on to platform::open_privacy_settings and prefixes any error it returns;
 * success carries no value.
 */
#include "system/system_preferences.h"

#include "platform/privacy_settings.h"

namespace system_integration {

std::expected<void, std::string> open_system_preferences(const std::string& section)
{
    if (auto opened = platform::open_privacy_settings(section); !opened)
        return std::unexpected("Failed to open system preferences: " + opened.error());
    return {};
}

} // namespace system_integration
