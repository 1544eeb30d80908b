/*
 * Translates instance requests to and from the action names sent over the session bus, and derives
 * a bus object path from an application identifier.
 */
#include "platform/app_instance.h"

#include <array>
#include <utility>

namespace platform {

namespace {

// Activate has no entry because it is sent as a plain activation, so its name is empty and no
// action name maps back to it.
constexpr std::array<std::pair<InstanceRequest, std::string_view>, 3> actions{{
    {InstanceRequest::Toggle, "toggle"},
    {InstanceRequest::Cancel, "cancel"},
    {InstanceRequest::Quit, "quit"},
}};

} // namespace

std::string_view instance_action_name(InstanceRequest request)
{
    for (const auto& [known, name] : actions)
        if (known == request)
            return name;
    return {};
}

std::optional<InstanceRequest> instance_request_for_action(std::string_view action)
{
    for (const auto& [request, name] : actions)
        if (name == action)
            return request;
    return std::nullopt;
}

std::string instance_object_path(std::string_view identifier)
{
    // Bus names allow '-', object paths do not; both allow '_'.
    std::string path = "/";
    for (char c : identifier)
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

} // namespace platform
