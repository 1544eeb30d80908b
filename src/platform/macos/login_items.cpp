/*
 * Deletes the System Events login items whose names contain a given name, through an AppleScript
 * run by osascript.
 */
#include "platform/macos/login_items.h"

#include "platform/process.h"

namespace platform::macos {

namespace {

std::string applescript_string_body(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        // Example: the name a"b becomes a\"b inside the literal.
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::string login_item_removal_script(std::string_view name)
{
    return "tell application \"System Events\" to delete (every login item whose name contains \""
           + applescript_string_body(name) + "\")";
}

void remove_login_items(std::string_view name)
{
    (void)platform::run_process("osascript", {"-e", login_item_removal_script(name)});
}

} // namespace platform::macos
