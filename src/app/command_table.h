#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/arguments.h"
#include "app/invocation.h"
#include "platform/utilities/state_registry.h"

namespace app {

enum class CommandKind { Sync, Async };

// One row of the command table: reads its arguments (in parameter order),
// calls the command and gives back its result.
struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    std::function<CommandResult(Arguments& args, platform::StateRegistry& states, const platform::AppHandlePtr& app)> run;
};

std::span<const CommandEntry> command_table();

} // namespace app
