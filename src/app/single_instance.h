#pragma once
// One Lirra per user session, reached over the session bus: a plain start
// becomes the instance or hands over to the one that runs; the command-line
// options drive the running one.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/app_handle.h"
#include "platform/app_instance.h"

namespace app {

// A plain start: this process owns the application's name (`name` holds it
// for as long as the process runs), or it handed the start over to the
// instance that owns it (`handed_over` is then the process's exit status).
// Without a session bus neither: the app runs on its own.
struct PlainStart {
    std::unique_ptr<platform::InstanceName> name;
    std::optional<int> handed_over;
};

PlainStart start_single_instance(std::string_view identifier);

// Hands a command-line request to the running instance; prints one line
// when there is none or it could not be reached. The process's exit status.
int send_command_to_instance(std::string_view identifier, platform::InstanceRequest command);

// What the running instance does with a request: a plain start shows the
// main window as the tray menu's first item does, toggle is the shortcut,
// cancel is Escape, quit is the tray menu's Quit.
void handle_instance_request(const platform::AppHandlePtr& app, platform::InstanceRequest request);

// From now on the requests that reach `name` go to handle_instance_request.
void serve_instance_requests(platform::InstanceName& name, platform::AppHandlePtr app);

} // namespace app
