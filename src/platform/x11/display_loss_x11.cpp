// The X server's end as a clean end of the process: the toolkit's own
// handler for its broken connection would end it at once.

#include "platform/display_loss.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/utilities/console.h"
#include "platform/x11/display_connection.h"

namespace platform {

void end_process_when_display_lost(std::function<void()> before_exit)
{
    x11::on_foreign_display_lost([before_exit = std::move(before_exit)](Display* display) {
        const std::string name = display != nullptr ? DisplayString(display) : "";
        // A second thread that gets here waits for the first, which never returns.
        static std::once_flag once;
        std::call_once(once, [&] {
            if (before_exit)
                before_exit();
            print_error_line("Lost the connection to the X display " + name + "; ending");
            std::fflush(nullptr);
            // Not exit(): the toolkit's and the engine's static objects must
            // not be torn down while other threads still use them.
            std::_Exit(1);
        });
    });
}

} // namespace platform
