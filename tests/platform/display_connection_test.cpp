// Our own display connections meeting the end of their X server inside an
// Xlib call: the connection is given up and the process goes on. Xlib's
// default handler would end the process there, printing "X connection to
// :N broken", whatever the connection's own exit handler says.

#include <csignal>
#include <cstdlib>

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include "platform/x11/display_connection.h"
#include "support/test_env.h"
#include "support/virtual_display.h"

namespace {

TEST(DisplayConnection, AServerThatEndsUnderAnXlibCallOnlyLosesTheConnection)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*call)(Display* display);
    };
    const Case cases[] = {
        {"a round trip", [](Display* display) { XSync(display, False); }},
        {"waiting for events", [](Display* display) { XEventsQueued(display, QueuedAfterFlush); }},
        {"a reply", [](Display* display) { XGetSelectionOwner(display, XA_PRIMARY); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child of its own, so that a process ended by Xlib is seen as such.
        EXPECT_EXIT(
            {
                std::signal(SIGPIPE, SIG_IGN);
                test_env::VirtualDisplay display;
                if (!display.ready())
                    std::_Exit(2);
                test_env::ScopedVariable display_env("DISPLAY", display.name());
                auto connection = platform::x11::Connection::open();
                if (!connection)
                    std::_Exit(3);
                display.kill_now();
                c.call(connection->display());
                std::_Exit(connection->lost() ? 0 : 4);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
