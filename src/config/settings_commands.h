#pragma once

#include <string>

#include "config/config.h"

namespace config {

std::string get_language();
void set_language(const std::string& language);
SystemSettings get_system_settings();

} // namespace config
