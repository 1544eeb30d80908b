#include "platform/accessibility.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

namespace platform {

bool is_process_trusted()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    int major = 0;
    int minor = 0;
    bool has_record = XRecordQueryVersion(display, &major, &minor) != 0;
    XCloseDisplay(display);
    return has_record;
}

bool is_process_trusted_with_options(const TrustCheckOptions&) { return is_process_trusted(); }

} // namespace platform
