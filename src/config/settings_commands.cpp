/*
 * Each call reloads the file; set_language saves it back with every other setting as load_config
 * returned it.
 */
#include "config/settings_commands.h"

namespace config {

std::string get_language() { return load_config().language; }

std::expected<void, std::string> set_language(const std::string& language)
{
    AppConfig config = load_config();
    config.language = language;
    return save_config(config);
}

SystemSettings get_system_settings() { return load_config().system_settings; }

} // namespace config
