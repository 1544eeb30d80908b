#pragma once

#include <expected>
#include <string>

namespace platform {

using PasteResult = std::expected<void, std::string>;

// Notes the window the user is typing in now, the one the next paste is
// for: called when a recording starts, before the recorder is shown. Each
// system's build has its own (src/platform/defaults/): the X keyboard focus
// on Linux; nothing on macOS, where the recorder never becomes the frontmost
// application.
void remember_paste_target();

// Sends the paste shortcut to the application that has the keyboard focus,
// as a user would press it; the application then pastes the clipboard.
// Success means the shortcut could be sent, not that anything was pasted.
// Each system's build has its own: XTEST on Linux, System Events on macOS.
PasteResult paste_into_focused_app();

} // namespace platform
