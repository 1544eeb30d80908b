// The body of the listener process that x11_support.h's ListenerProcess
// starts: the real shortcut set-up with a recording application, driven by
// JSON lines on stdin. Disabled as a test of its own; the process ends when
// its stdin does, listener threads and all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "audio/audio_recorder.h"
#include "platform/macos/system_output_osascript.h"
#include "platform/utilities/json.h"
#include "platform/utilities/state_registry.h"
#include "shortcuts/key_listener.h"
#include "shortcuts/shortcut_commands.h"
#include "support/recording_app_handle.h"
#include "ui/application_context.h"

namespace {

using platform::Json;

void write_record(const Json& record)
{
    std::string line = record.dump() + "\n";
    flockfile(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

// {"set": text} runs set_recorder_shortcut; {"recorder": "state"} reports the
// recorder's capture flag; {"recorder": "capturing"} makes it a running,
// muting capture, as start_recording would.
void handle(const Json& line, const platform::AppHandlePtr& app, platform::StateRegistry& states)
{
    auto& recorder = states.get<audio::AudioRecorder>();
    if (line.contains("set")) {
        auto result = shortcuts::set_recorder_shortcut(line["set"].get<std::string>(), app,
                                                       states.get<shortcuts::ShortcutManager>());
        write_record({{"set", result ? Json(nullptr) : Json(result.error())}});
    } else if (line.value("recorder", "") == "capturing") {
        *recorder.is_recording.lock() = true;
        *recorder.system_audio_muted.lock() = true;
        write_record({{"recorder", "capturing"}});
    } else if (line.value("recorder", "") == "state") {
        write_record({{"recorder", {{"is_recording", *recorder.is_recording.lock()}}}});
    }
}

TEST(ListenerChild, DISABLED_Run)
{
    if (std::getenv("LIRRA_LISTENER_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as the listener process";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    static platform::StateRegistry states;
    states.manage(std::make_shared<audio::AudioRecorder>(platform::macos::osascript_system_output()));
    states.manage(std::make_shared<shortcuts::ShortcutManager>(shortcuts::load_shortcut_config()));
    auto app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations(), write_record);
    ASSERT_TRUE(shortcuts::setup_shortcuts(app, states).has_value());
    write_record({{"ready", true}});

    std::string text;
    while (std::getline(std::cin, text)) {
        auto line = platform::parse_json_strict(text);
        if (line && line->is_object())
            handle(*line, app, states);
    }
    // Listener threads are never joined: leave without running destructors
    // under their feet.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace
