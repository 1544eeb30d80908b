#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/desktop_shell.h"
#include "platform/image.h"
#include "platform/utilities/state_registry.h"

namespace app {

// A failure of read_local_image: the message names the step and the file;
// the cause is the underlying error, kept but not part of the message.
struct LocalImageError {
    std::string message;
    std::string cause;
};

// Loads an image from the application's resource folder, as RGBA.
std::expected<platform::RgbaImage, LocalImageError> read_local_image(platform::DesktopShell& shell,
                                                                     std::string_view relative_path);

// The setup hook, run once on the main thread after the declared windows
// exist: settings, activation policy, launch at login, recorder shortcut,
// then the tray icon with its menu; where no tray host would show that icon,
// the main window. `states` outlives the process's threads. An error stops
// start-up.
platform::ShellResult setup_app(platform::DesktopShell& shell, platform::StateRegistry& states);

} // namespace app
