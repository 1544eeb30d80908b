/*
 * Turns the arguments after the program's name into StartOptions: no argument is a plain start,
 * one "--action" argument maps through instance_request_for_action, and anything else gives an
 * error text that lists the known options.
 */
#include "app/start_options.h"

#include <string_view>

namespace app {

namespace {

constexpr std::string_view known_options = "--toggle, --cancel or --quit";

} // namespace

std::expected<StartOptions, std::string> read_start_options(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return StartOptions{};
    // Two or more arguments are refused before any is looked at, even when each one is known.
    if (arguments.size() > 1)
        return std::unexpected("lirra takes one option at a time: " + std::string(known_options));
    const std::string_view option = arguments.front();
    // An argument without "--" (for example "toggle") or with an unknown action falls through to
    // the error below.
    if (option.starts_with("--"))
        if (auto request = platform::instance_request_for_action(option.substr(2)))
            return StartOptions{*request};
    return std::unexpected("Unknown option " + std::string(option) + "; lirra takes " + std::string(known_options));
}

} // namespace app
