#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/desktop_shell.h"
#include "platform/image.h"
#include "platform/page_bridge/page_bridge.h"

namespace platform {

// A file served under the application's scheme.
struct SchemeResponse {
    std::string bytes;
    std::string content_type;
};

struct ShellOptions {
    std::string identifier; // names the web views' data folders
    std::string product_name;
    std::vector<WindowSettings> windows; // created hidden or shown, in this order
    RgbaImage icon;                      // default window icon, and the tray's
    std::string bridge_script;           // injected at document start into every page
    std::function<std::expected<SchemeResponse, std::string>(std::string_view path)> serve;
    std::function<void(const PageViewPtr& view, std::string_view message)> on_page_message;
    // A page was replaced (navigation) or its view destroyed.
    std::function<void(std::uint64_t view_id)> on_page_gone;
};

using SetupHook = std::function<ShellResult(DesktopShell& shell)>;

// Connects to the display. Must be called on the thread that will run the
// shell, before anything else of it.
ShellResult open_gtk_display();

// The application handle of the GTK shell; valid from open_gtk_display on.
AppHandlePtr gtk_app_handle();

// Creates the declared windows, runs the setup hook and then the event loop
// on the calling (main) thread. Returns only on a start-up failure; the
// process ends through the handle's exit().
ShellResult run_gtk_shell(ShellOptions options, SetupHook setup);

} // namespace platform
