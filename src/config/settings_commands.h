#pragma once

#include <expected>
#include <string>

#include "config/config.h"

namespace config {

std::string get_language();
// The error is the failed save's: the file keeps the language it had.
std::expected<void, std::string> set_language(const std::string& language);
SystemSettings get_system_settings();

} // namespace config
