#pragma once

#include <functional>

namespace platform {

// Makes the end of the desktop shell's own display connection (the X server
// went away, or closed it) a clean end of the process instead of the
// toolkit's abrupt exit: `before_exit` runs once, on the thread that noticed,
// then a line on standard error says why and the process ends with status 1.
// The display connections of our own services (clipboard, paste, key tap)
// only give theirs up, as before. Call it once the shell has opened its
// display, whose toolkit sets a handler of its own when it does.
void end_process_when_display_lost(std::function<void()> before_exit);

} // namespace platform
