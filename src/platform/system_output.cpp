/*
 * Chooses the mechanism at compile time: the osascript one on Apple builds, the PulseAudio one on
 * every other.
 */
#include "platform/system_output.h"

#ifdef __APPLE__
#include "platform/macos/system_output_osascript.h"
#else
#include "platform/pulse/system_output_pulse.h"
#endif

namespace platform {

SystemOutputPtr default_system_output()
{
#ifdef __APPLE__
    return macos::osascript_system_output();
#else
    return pulse::pulse_system_output();
#endif
}

} // namespace platform
