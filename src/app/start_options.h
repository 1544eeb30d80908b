#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_instance.h"

namespace app {

// What the command line asks for: a plain start (no command), or one
// request for the instance that runs already.
struct StartOptions {
    std::optional<platform::InstanceRequest> command;
};

// Reads the arguments after the program's name: nothing, or one of
// --toggle, --cancel and --quit. Anything else is an error text.
std::expected<StartOptions, std::string> read_start_options(const std::vector<std::string>& arguments);

} // namespace app
