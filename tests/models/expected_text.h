#pragma once

#include <expected>
#include <string>

namespace model_tests {

// The error text of a result, empty for a success.
template <class T>
std::string error_of(const std::expected<T, std::string>& result)
{
    return result ? std::string() : result.error();
}

// A text result as one string: the value, or "error: " and the error text.
inline std::string text_of(const std::expected<std::string, std::string>& result)
{
    return result ? *result : "error: " + result.error();
}

} // namespace model_tests
