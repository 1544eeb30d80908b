/*
 * Runs the whole shortcut set-up in a listener process of its own on a virtual display, so tests
 * press real keys through xdotool and read back the JSON lines the listener writes. SetUp checks
 * the display, lets a subclass prepare it through before_listener, then starts the process and
 * waits for its start-up line; tests then call keys and events_and_windows.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "x11_support.h"

namespace shortcuts_test {

// The whole set-up in a listener process of its own, on a display of its own.
class ListenerOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ready());
        env.add_logging_program("osascript");
        before_listener();
        // A fatal assertion inside before_listener only leaves that method, so this check keeps
        // SetUp from starting a listener on a display that was not prepared.
        if (HasFatalFailure())
            return;
        listener = std::make_unique<ListenerProcess>(display.name());
        // The listener gets twenty seconds to print its run-loop line; on a timeout both of its
        // streams go into the failure message.
        ASSERT_TRUE(listener->wait_for_output("Démarrage du run loop\n", 20s))
            << listener->stdout_text() << listener->stderr_text();
    }

    // What a fixture sets up on the display before the listener starts.
    virtual void before_listener() {}

    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> args{"key"};
        args.insert(args.end(), names.begin(), names.end());
        return xdotool(display.name(), args);
    }

    // Keeps only event and window lines and drops replies such as {"ready": true}, so results
    // compare directly with show_recorder, hide_recorder and event(...).
    std::vector<Json> events_and_windows()
    {
        std::vector<Json> result;
        for (const Json& line : listener->lines()) {
            if (line.contains("event") || line.contains("window"))
                result.push_back(line);
        }
        return result;
    }

    test_env::TempEnvironment env;
    test_env::VirtualDisplay display{keyboard_display()};
    std::unique_ptr<ListenerProcess> listener;
};

inline const Json show_recorder = {{"window", "recorder"}, {"op", "show"}};
inline const Json hide_recorder = {{"window", "recorder"}, {"op", "hide"}};
inline Json event(const char* name) { return {{"event", name}, {"payload", nullptr}}; }

} // namespace shortcuts_test
