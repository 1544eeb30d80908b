/*
 * Sends paste-target tracking and the paste shortcut to the macOS or X11 code picked at build
 * time.
 */
#include "platform/paste.h"

namespace platform {

void remember_paste_target()
{
#ifndef __APPLE__
    x11::remember_focused_window();
#endif
}

PasteResult paste_into_focused_app()
{
#ifdef __APPLE__
    return macos::paste_text_with_applescript();
#else
    return x11::paste_with_xtest();
#endif
}

} // namespace platform
