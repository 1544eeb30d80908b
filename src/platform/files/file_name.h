#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

// A name that, joined to a folder, names an entry directly inside it: not
// empty, not "." or "..", and holding neither "/" nor a NUL character (the
// system reads paths as C strings, so a NUL would cut the path short).
bool is_plain_file_name(std::string_view name);

// Succeeds for a plain file name; otherwise the error "Invalid <what>: <name>
// (...)", the name shown with control characters escaped.
std::expected<void, std::string> check_plain_file_name(std::string_view what, std::string_view name);

} // namespace platform
