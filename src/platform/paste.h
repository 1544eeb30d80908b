#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

using PasteResult = std::expected<void, std::string>;

// Notes the window the user is typing in now, the one the next paste is
// for: called when a recording starts, before the recorder is shown. This is
// the build's implementation: the X keyboard focus on Linux; nothing on
// macOS, where the recorder never becomes the frontmost application.
void remember_paste_target();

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

// Remembers the window that has the keyboard focus on $DISPLAY now, unless
// no window has it or it is one of this process's own windows; the next
// paste_with_xtest is for that window. Nothing when the display cannot be
// reached.
void remember_focused_window();

// Control+V synthesised with the XTEST extension on $DISPLAY. Its window is
// the remembered one (then forgotten): when the focus has gone to one of
// this process's windows or to none, it is given back first; when that
// window is gone, cannot be focused again, or the user has moved on to
// another application's window, nothing is sent. Without a remembered
// window the keys go to another application's window that has the focus.
// Modifier keys still held (the shortcut's Control or Shift) are waited for
// a moment, then released, so the window sees a plain Control+V. Control and
// the key that types "v" on the current layout are looked up in the keymap
// as it is now; one that is missing is bound to a spare key for the length
// of the paste. Error: "Failed to synthesise Control+V: " + the reason.
PasteResult paste_with_xtest();

} // namespace x11

} // namespace platform
