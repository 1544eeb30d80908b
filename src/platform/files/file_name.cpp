#include "platform/files/file_name.h"

#include <cstdio>

#include "platform/utilities/text.h"

namespace platform {

namespace {

// Long enough to recognise the name, short enough for one line.
constexpr std::size_t shown_bytes = 64;

// The name as printable text: control characters as \xNN, invalid UTF-8
// replaced, cut after `shown_bytes` bytes.
std::string shown_name(std::string_view name)
{
    std::string_view head = name.substr(0, shown_bytes);
    std::string escaped;
    for (char c : head) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    std::string shown = utf8_lossy(escaped);
    if (name.size() > head.size())
        shown += "…";
    return shown;
}

} // namespace

bool is_plain_file_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

std::expected<void, std::string> check_plain_file_name(std::string_view what, std::string_view name)
{
    if (is_plain_file_name(name))
        return {};
    return std::unexpected("Invalid " + std::string(what) + ": \"" + shown_name(name)
                           + "\" (a name must not be empty, \".\" or \"..\", nor contain \"/\" or a NUL character)");
}

} // namespace platform
