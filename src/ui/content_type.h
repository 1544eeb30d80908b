#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui {

// The type a file's first bytes announce, for the formats that carry a signature.
std::optional<std::string> content_type_from_bytes(std::string_view bytes);
// The type of a path's extension; pages (no or an unknown extension) are HTML.
std::string content_type_from_extension(std::string_view path);
std::string content_type_for(std::string_view bytes, std::string_view requested_path);

} // namespace ui
