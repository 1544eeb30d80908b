#pragma once

#include <string_view>

#include "platform/paste.h"

namespace platform::macos {

// The AppleScript that sends Command-V to the frontmost application.
std::string_view paste_script();

// Runs `osascript -e <paste script>` and waits for it. Succeeds whenever the
// program could be started: its exit status and output are not examined.
// Error: "Failed to execute AppleScript: " + the system's text.
PasteResult paste_text_with_applescript();

} // namespace platform::macos
