#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/arguments.h"
#include "platform/app_handle.h"
#include "platform/utilities/state_registry.h"

namespace app {

// What a command's parameters are read from: its JSON arguments, the managed
// states and the application of the window the invocation came from.
struct CommandCall {
    Arguments& args;
    platform::StateRegistry& states;
    const platform::AppHandlePtr& app;
};

// A reader gives one parameter of a command, or the dispatcher's error text.
template <class T>
using Read = std::expected<T, std::string>;

inline auto text(std::string_view key)
{
    return [key](const CommandCall& call) { return call.args.text(key); };
}

inline auto boolean(std::string_view key)
{
    return [key](const CommandCall& call) { return call.args.boolean(key); };
}

inline auto byte_array(std::string_view key)
{
    return [key](const CommandCall& call) { return call.args.bytes(key); };
}

// A managed state, handed to the command by reference.
template <class T>
auto state()
{
    return [](const CommandCall& call) -> Read<std::reference_wrapper<T>> { return std::ref(call.states.get<T>()); };
}

inline auto window_app()
{
    return [](const CommandCall& call) -> Read<platform::AppHandlePtr> { return call.app; };
}

} // namespace app
