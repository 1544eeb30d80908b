#pragma once

#include "platform/paste.h"

namespace platform::x11 {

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

} // namespace platform::x11
