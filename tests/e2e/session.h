#pragma once
// What the end-to-end runs share: the desktop of the test's own the real
// app runs in, its environment there, and the app read line by line.

#include <optional>

#include "support/app_environment.h"
#include "support/app_process.h"
#include "support/child_process.h"
#include "support/desktop_driver.h"
#include "support/virtual_display.h"
#include "support/virtual_microphone.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_env::adopt_orphans;
using test_env::alive;
using test_env::app_environment;
using test_env::AppProcess;
using test_env::Child;
using test_env::children_of;
using test_env::Clock;
using test_env::DesktopDriver;
using test_env::end_foreign;
using test_env::end_leftover_processes;
using test_env::EnvChanges;
using test_env::environment_with;
using test_env::OutputLine;
using test_env::poll_until;
using test_env::Rect;
using test_env::run_tool;
using test_env::SessionBus;
using test_env::TestDesktop;
using test_env::ToolResult;
using test_env::VirtualDisplay;
using test_env::VirtualMicrophone;
using test_env::WindowManager;

} // namespace e2e
