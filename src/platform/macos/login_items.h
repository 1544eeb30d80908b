#pragma once

#include <string>
#include <string_view>

namespace platform::macos {

// The one-line AppleScript that deletes every login item whose name contains
// `name`; backslashes and double quotes in the name are escaped so that it
// stays one string literal.
std::string login_item_removal_script(std::string_view name);

// Runs the removal script through osascript. Whether it could run, and what
// it answered, does not matter to the caller.
void remove_login_items(std::string_view name);

} // namespace platform::macos
