/*
 * Gives the key-listener tests their X tools and their child process. xdotool and setxkbmap run
 * against a named display. ListenerProcess starts this same test binary again with a filter that
 * runs only the disabled ListenerChild.DISABLED_Run test.
 */
#include "x11_support.h"

#include <filesystem>

extern char** environ;

namespace shortcuts_test {

namespace {

// The child's environment: ours with its DISPLAY, marked as the listener
// child, and without the test runner's GTEST_ variables.
test_env::EnvChanges listener_env(std::optional<std::string> display)
{
    test_env::EnvChanges env{{"LIRRA_LISTENER_CHILD", "1"}, {"DISPLAY", std::move(display)}};
    // Each GTEST_ variable of the runner is mapped to nullopt, keyed by its name before '=', so
    // that the child starts without it.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("GTEST_"))
            env[std::string(text.substr(0, text.find('=')))] = std::nullopt;
    }
    return env;
}

std::string self_path()
{
    std::error_code error;
    // With the error_code overload, a failed read_symlink gives an empty path instead of throwing.
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

} // namespace

bool xdotool(const std::string& display, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_env::run_tool(argv, {{"DISPLAY", display}}).ok();
}

bool set_keyboard_layout(const std::string& display, const std::string& layout)
{
    return test_env::run_tool({"setxkbmap", "-display", display, layout}).ok();
}

ListenerProcess::ListenerProcess(std::optional<std::string> display)
    : m_child({self_path(), "--gtest_filter=ListenerChild.DISABLED_Run", "--gtest_also_run_disabled_tests"},
              listener_env(std::move(display)), 3s)
{
}

std::optional<Json> ListenerProcess::wait_for_event(const std::string& name, std::chrono::milliseconds timeout,
                                                    std::size_t from)
{
    // Compares the line's "event" field; a line without one reads as "" and never matches a
    // non-empty name.
    return wait_for([&](const Json& line) { return line.value("event", "") == name; }, timeout, from);
}

} // namespace shortcuts_test
