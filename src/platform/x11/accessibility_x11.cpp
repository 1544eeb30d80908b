/*
 * Treats the process as trusted when it can open its own X connection and the server answers for
 * the RECORD extension; the options are ignored.
 */
#include "platform/accessibility.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include "platform/x11/display_connection.h"

namespace platform {

bool is_process_trusted()
{
    auto connection = x11::Connection::open();
    if (!connection)
        return false;
    int major = 0;
    int minor = 0;
    return XRecordQueryVersion(connection->display(), &major, &minor) != 0;
}

bool is_process_trusted_with_options(const TrustCheckOptions&) { return is_process_trusted(); }

} // namespace platform
