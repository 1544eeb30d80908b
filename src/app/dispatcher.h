#pragma once

#include "app/invocation.h"
#include "platform/utilities/state_registry.h"
#include "platform/utilities/task_pool.h"

namespace app {

// What a command can receive besides its JSON arguments.
struct CommandContext {
    platform::StateRegistry& states;
    platform::TaskPool& tasks;
};

// Finds the command by its exact name and answers the invocation (now for a
// synchronous command, when its task ends for an asynchronous one).
// Returns false, leaving the invocation unanswered, for an unknown name.
bool dispatch_command(Invocation invocation, CommandContext& context);

// The desktop shell's answer to a name that is no command.
std::string command_not_found_text(std::string_view command);

// dispatch_command, then the not-found answer for an unknown name.
void dispatch_or_reject(Invocation invocation, CommandContext& context);

} // namespace app
