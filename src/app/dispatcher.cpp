/*
 * Routes an invocation to its table row by exact name, and makes each invocation end in a single
 * answer. Synchronous rows run at once, and asynchronous ones run on the task pool. An unknown
 * name gets the not-found error through dispatch_or_reject.
 */
#include "app/dispatcher.h"

#include <exception>

#include "app/argument_readers.h"
#include "app/arguments.h"
#include "app/command_table.h"

namespace app {

namespace {

const CommandEntry* find_command(std::string_view name)
{
    // The table is scanned in order, and the first row with that name wins.
    for (const CommandEntry& entry : command_table()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Reads the arguments, runs the command and answers, exactly once, whatever
// the command does.
void run_command(const CommandEntry& entry, const Invocation& invocation, platform::StateRegistry& states)
{
    // Arguments refers to the invocation's payload, which lives until the answer is sent.
    Arguments arguments(invocation.command, invocation.payload);
    CommandResult result;
    try {
        result = entry.run(CommandCall{arguments, states, invocation.app});
    } catch (const std::exception& error) {
        // Only exceptions derived from std::exception are turned into an error answer here.
        result = std::unexpected(std::string(error.what()));
    }
    invocation.responder->answer(result);
}

} // namespace

bool dispatch_command(Invocation invocation, CommandContext& context)
{
    const CommandEntry* entry = find_command(invocation.command);
    if (entry == nullptr)
        return false;
    if (entry->kind == CommandKind::Sync) {
        run_command(*entry, invocation, context.states);
        return true;
    }
    platform::StateRegistry& states = context.states;
    // The task keeps the row by pointer, which stays valid because the table is static. It keeps
    // the states by reference, so the registry must outlive every task. The invocation is moved in
    // whole.
    context.tasks.spawn(
        [entry, &states, invocation = std::move(invocation)] { run_command(*entry, invocation, states); });
    return true;
}

std::string command_not_found_text(std::string_view command)
{
    return "Command " + std::string(command) + " not found";
}

void dispatch_or_reject(Invocation invocation, CommandContext& context)
{
    // The responder and the name are copied first, because the invocation is moved into
    // dispatch_command.
    std::shared_ptr<Responder> responder = invocation.responder;
    std::string name = invocation.command;
    if (!dispatch_command(std::move(invocation), context))
        responder->answer(std::unexpected(command_not_found_text(name)));
}

} // namespace app
