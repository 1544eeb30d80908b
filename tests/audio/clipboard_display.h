#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/virtual_display.h"

// A virtual X display for the clipboard tests, and a reader of its CLIPBOARD
// selection that is not part of this process.
namespace clipboard_test {

// The shared virtual display, on a number Xvfb picks itself; `extra_args`
// go to Xvfb, e.g. "-extension", "XTEST" to leave one out.
class VirtualDisplay : public test_env::VirtualDisplay {
public:
    explicit VirtualDisplay(const std::vector<std::string>& extra_args = {})
        : test_env::VirtualDisplay({.xvfb_args = extra_args})
    {
    }
    bool running() const { return ready(); }
};

// `xclip -o -selection clipboard -t <target>` on `display`, given up only
// when it hangs; nothing when xclip failed (no owner, target refused).
std::optional<std::string> read_clipboard(const std::string& display, const std::string& target = "UTF8_STRING");

// `xclip -i -selection clipboard`: another client takes the selection with
// `text`. Its xclip stays in the background until it loses the selection.
bool take_clipboard(const std::string& display, const std::string& text);

using ScopedEnv = test_env::ScopedVariable;

} // namespace clipboard_test
