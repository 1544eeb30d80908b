#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "app/argument_readers.h"
#include "app/command_answers.h"
#include "app/command_table.h"

namespace app {

namespace command_row {

template <class Reader>
using ReadValue = typename std::invoke_result_t<const Reader&, const CommandCall&>::value_type;

template <class T>
inline constexpr bool is_reference_wrapper = false;
template <class T>
inline constexpr bool is_reference_wrapper<std::reference_wrapper<T>> = true;

// What a command receives for a value read: a state itself, not its wrapper.
template <class T>
decltype(auto) plain(T& value)
{
    if constexpr (is_reference_wrapper<T>)
        return value.get();
    else
        return (value);
}

template <class Command, class... Values>
CommandResult answer_of(const Command& command, Values&... values)
{
    if constexpr (std::is_void_v<std::invoke_result_t<const Command&, Values&...>>) {
        std::invoke(command, values...);
        return platform::Json(nullptr);
    } else {
        return to_answer(std::invoke(command, values...));
    }
}

// Reads the parameters in order, stopping at the first that cannot be read
// (its error is the answer), then calls the command with them.
template <class Command, class... Readers>
CommandResult run(const CommandCall& call, const Command& command, const Readers&... readers)
{
    std::tuple<std::optional<ReadValue<Readers>>...> values;
    std::string error;
    auto read_into = [&](auto& slot, const auto& reader) {
        auto value = reader(call);
        if (!value) {
            error = std::move(value.error());
            return false;
        }
        slot.emplace(std::move(*value));
        return true;
    };
    if (!std::apply([&](auto&... slots) { return (read_into(slots, readers) && ...); }, values))
        return std::unexpected(std::move(error));
    return std::apply([&](auto&... slots) { return answer_of(command, plain(*slots)...); }, values);
}

template <class Command, class... Readers>
CommandEntry row(std::string_view name, CommandKind kind, Command command, Readers... readers)
{
    return {name, kind, [command, readers...](const CommandCall& call) { return run(call, command, readers...); }};
}

} // namespace command_row

// A command answered at once, on the caller's thread.
template <class Command, class... Readers>
CommandEntry sync(std::string_view name, Command command, Readers... readers)
{
    return command_row::row(name, CommandKind::Sync, command, readers...);
}

// A command run as a task, answered when it ends.
template <class Command, class... Readers>
CommandEntry async(std::string_view name, Command command, Readers... readers)
{
    return command_row::row(name, CommandKind::Async, command, readers...);
}

} // namespace app
