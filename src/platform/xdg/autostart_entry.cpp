/*
 * Builds the text of the desktop entry that starts the program at login, and finds the XDG
 * autostart folder it goes in. The executable's path becomes one Exec argument through two layers
 * that must run in this order: desktop_exec_argument doubles percent signs and quotes it when
 * needed, then desktop_string_value adds the escapes every string value of an entry gets.
 */
#include "platform/xdg/autostart_entry.h"

#include "platform/files/folders.h"
#include "platform/utilities/text.h"

namespace platform::xdg {

namespace {

// Any one of these in an argument makes it quoted; an empty argument is quoted too, so it still
// counts as an argument.
constexpr std::string_view reserved_characters = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view escaped_in_quotes = "\"`$\\";

// The escapes of every string value of a desktop entry, applied after the
// Exec quoting: so a backslash inside quotes ends up as four.
std::string desktop_string_value(std::string_view text)
{
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

} // namespace

std::optional<std::filesystem::path> autostart_dir()
{
    if (auto config_home = platform::config_home_dir())
        return *config_home / "autostart";
    return std::nullopt;
}

std::string desktop_exec_argument(std::string_view argument)
{
    const bool quoted = argument.empty() || argument.find_first_of(reserved_characters) != std::string_view::npos;
    std::string out = quoted ? "\"" : "";
    for (char c : argument) {
        // A percent sign is doubled quoted or not. For example, "/opt/100%" has no reserved
        // character and becomes /opt/100%%, while "/opt/my app" has a space and becomes "/opt/my
        // app" inside double quotes.
        if (c == '%')
            out += '%';
        else if (quoted && escaped_in_quotes.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    if (quoted)
        out += '"';
    return out;
}

std::string autostart_entry_text(const std::filesystem::path& executable)
{
    // For a path holding a tab, the Exec quoting wraps it in quotes and leaves the tab alone; the
    // string escaping then writes it as \t.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lirra\n"
           "Exec="
           + desktop_string_value(desktop_exec_argument(platform::path_to_text(executable))) + "\n";
}

} // namespace platform::xdg
