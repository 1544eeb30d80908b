/*
 * Test fixture that drives an AudioRecorder against a FakeHost whose listed and default device is
 * the fake `mic`, with osascript replaced by a program that logs each call. SetUp must run before
 * any start so that the logging osascript and the device list are in place. Tests then start
 * recordings, read back through script_runs which mute and restore scripts ran and in what order,
 * and can change the configured input device or remove osascript entirely.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_recorder.h"
#include "audio/recorder_fake_host.h"
#include "audio/system_audio.h"
#include "config/config.h"
#include "platform/macos/system_output_osascript.h"
#include "support/test_env.h"

namespace recorder_fakes {

// A recorder on a fake host whose default device is `mic`, muting through the
// osascript scripts with a logging stand-in for osascript.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.add_logging_program("osascript");
        host.list = {mic};
        host.default_device = mic;
    }

    // "mute" or "restore" for each osascript run, in order.
    std::vector<std::string> script_runs() const
    {
        // The script texts are rebuilt from the same state folder the recorder uses, so a call
        // counts only if its argv is exactly "-e" plus that text; any other call becomes an
        // "unexpected call" entry, which makes a comparison fail and shows the call.
        const auto folder = audio::audio_state_folder();
        std::vector<std::string> runs;
        for (const auto& call : env.calls("osascript")) {
            const auto& argv = call["argv"];
            if (argv.size() == 2 && argv[0] == "-e" && argv[1] == platform::macos::mute_script(folder))
                runs.push_back("mute");
            else if (argv.size() == 2 && argv[0] == "-e" && argv[1] == platform::macos::restore_script(folder))
                runs.push_back("restore");
            else
                runs.push_back("unexpected call: " + call.dump());
        }
        return runs;
    }

    std::string start_expecting_success()
    {
        auto started = recorder.start_recording(host);
        EXPECT_TRUE(started.has_value()) << started.error();
        // On failure the error is reported and the test continues with an empty path.
        return started.value_or("");
    }

    void use_device_id(const std::string& id)
    {
        // The id is written through the saved configuration, so the next start reads it; the other
        // settings are kept as loaded.
        auto settings = config::load_config();
        settings.input_device = id;
        config::save_config(settings);
    }

    // Leaves no osascript anywhere on PATH.
    void remove_osascript() const
    {
        ::setenv("PATH", env.bin().c_str(), 1);
        std::filesystem::remove(env.bin() / "osascript");
    }

    test_env::TempEnvironment env;
    FakeHost host;
    std::shared_ptr<FakeDevice> mic = make_device("Built-in Microphone");
    // Declared after env, so it is constructed once the temporary environment exists.
    audio::AudioRecorder recorder{platform::macos::osascript_system_output()};
};

} // namespace recorder_fakes
