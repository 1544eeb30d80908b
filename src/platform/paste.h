#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

using PasteResult = std::expected<void, std::string>;

// Sends the paste shortcut to the application that has the keyboard focus,
// as a user would press it; the application then pastes the clipboard.
// Success means the shortcut could be sent, not that anything was pasted.
// This is the build's implementation: XTEST on Linux, System Events on macOS.
PasteResult paste_into_focused_app();

namespace macos {

// The AppleScript that sends Command-V to the frontmost application.
std::string_view paste_script();

// Runs `osascript -e <paste script>` and waits for it. Succeeds whenever the
// program could be started: its exit status and output are not examined.
// Error: "Failed to execute AppleScript: " + the system's text.
PasteResult paste_text_with_applescript();

} // namespace macos

namespace x11 {

// Control+V synthesised with the XTEST extension on $DISPLAY, to whichever
// window has the keyboard focus. Modifier keys still held (the shortcut's
// Control or Shift) are waited for a moment, then released, so the focused
// window sees a plain Control+V; the V is the key that gives "v" on the
// current layout. Error: "Failed to synthesise Control+V: " + the reason.
PasteResult paste_with_xtest();

} // namespace x11

} // namespace platform
