#pragma once
// The desktop session the real app runs in during an end-to-end run: the
// shared virtual display, window manager, session bus and microphone, and
// the app itself, read line by line.

#include <optional>

#include "support/app_process.h"
#include "support/child_process.h"
#include "support/virtual_display.h"
#include "support/virtual_microphone.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_env::adopt_orphans;
using test_env::alive;
using test_env::AppProcess;
using test_env::Child;
using test_env::children_of;
using test_env::Clock;
using test_env::end_foreign;
using test_env::end_leftover_processes;
using test_env::EnvChanges;
using test_env::environment_with;
using test_env::OutputLine;
using test_env::poll_until;
using test_env::run_tool;
using test_env::SessionBus;
using test_env::ToolResult;
using test_env::VirtualDisplay;
using test_env::WindowManager;

// The shared virtual microphone, with the mute state as the test reads it.
class VirtualMicrophone : public test_env::VirtualMicrophone {
public:
    using test_env::VirtualMicrophone::VirtualMicrophone;
    // Nothing when it could not be read.
    std::optional<bool> default_sink_muted() const
    {
        auto muted = output_muted();
        return muted ? std::optional<bool>(*muted) : std::nullopt;
    }
};

} // namespace e2e
