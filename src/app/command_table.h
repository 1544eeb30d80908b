#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/argument_readers.h"
#include "app/invocation.h"

namespace app {

enum class CommandKind { Sync, Async };

// One row of the command table: reads its arguments (in parameter order),
// calls the command and gives back its result.
struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    std::function<CommandResult(const CommandCall& call)> run;
};

std::span<const CommandEntry> command_table();

} // namespace app
