/*
 * Turns error numbers into the system's text with the number appended. Error codes of the system
 * or generic category go the same way; others give their own message.
 */
#include "platform/utilities/os_error.h"

#include <cstring>

namespace platform {

std::string os_error_text(int error_number)
{
    char buffer[256];
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error)
{
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

} // namespace platform
