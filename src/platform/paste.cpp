#include "platform/paste.h"

namespace platform {

PasteResult paste_into_focused_app()
{
#ifdef __APPLE__
    return macos::paste_text_with_applescript();
#else
    return x11::paste_with_xtest();
#endif
}

} // namespace platform
