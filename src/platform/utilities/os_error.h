#pragma once

#include <string>
#include <system_error>

namespace platform {

// The system's error text in one form everywhere: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

} // namespace platform
