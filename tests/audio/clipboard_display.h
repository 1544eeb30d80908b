#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/virtual_display.h"

// A reader of a virtual display's CLIPBOARD selection that is not part of
// this process, for the clipboard tests.
namespace clipboard_test {

// `xclip -o -selection clipboard -t <target>` on `display`, given up only
// when it hangs; nothing when xclip failed (no owner, target refused).
std::optional<std::string> read_clipboard(const std::string& display, const std::string& target = "UTF8_STRING");

// `xclip -i -selection clipboard`: another client takes the selection with
// `text`. Its xclip stays in the background until it loses the selection.
bool take_clipboard(const std::string& display, const std::string& text);

} // namespace clipboard_test
