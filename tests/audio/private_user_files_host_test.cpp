// Under the usual umask, every file and folder a session writes in the home
// and temporary folders is the user's own: settings, shortcut, registry,
// launch-at-login entry, history record, recording and the saved output
// state. Seen with stat, through the test host with a virtual microphone.

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "audio/conversion_wav_builder.h"
#include "audio/dictation_fixture.h"
#include "audio/recorder_pulse_server.h"
#include "models/model_paths.h"
#include "models/state_file.h"
#include "support/file_modes.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using recorder_pulse::PulseServer;
using test_env::HostClient;
using test_env::Json;
using namespace std::chrono_literals;

// Every path below `roots`, folders and files alike.
std::set<fs::path> everything_under(const std::vector<fs::path>& roots)
{
    // A sorted set, so the later set_difference can compare two walks directly.
    std::set<fs::path> found;
    for (const fs::path& root : roots)
        for (const auto& entry : fs::recursive_directory_iterator(root))
            found.insert(entry.path());
    return found;
}

// "path: mode" for each path whose mode lets anyone but the user in.
std::vector<std::string> open_to_others(const std::set<fs::path>& paths)
{
    std::vector<std::string> open;
    for (const fs::path& path : paths) {
        const mode_t mode = test_env::mode_of(path);
        // Folders must be exactly 0700 and everything else exactly 0600; any other mode, even a
        // stricter one, is reported. For example, a file at 0644 gives "path: 644".
        const mode_t expected = fs::is_directory(fs::symlink_status(path)) ? 0700 : 0600;
        if (mode != expected) {
            std::ostringstream line;
            line << path.string() << ": " << std::oct << mode;
            open.push_back(line.str());
        }
    }
    return open;
}

class PrivateUserFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The umask is in place before the server or any session writes a file.
        usual_mask.emplace();
        auto server = PulseServer::start(env.root() / "pulse-home");
        ASSERT_TRUE(server.has_value()) << "the virtual microphone is needed for this test: " << server.error();
        pulse = std::move(*server);
        test_env::write_text(env.root() / "tone.wav",
                             test_wav::wav_file({1, 48000, 16}, test_wav::pcm16(test_wav::tone(48000 * 2, 48000))));
    }

    // The generated model, added to the registry the first session made.
    void register_model() const
    {
        // The registry that the first session wrote under the test home.
        const fs::path state = models::config_path_for(env.home());
        auto manager = models::load_state_from(state);
        ASSERT_TRUE(manager.has_value()) << manager.error();
        manager->installed_models.push_back(
            {"Test", dictation_test::test_model_path().string(), "bin", 1, std::nullopt, std::nullopt});
        // Cleared so that the second session makes the model active through set_active_model.
        manager->active_model.reset();
        ASSERT_TRUE(models::save_state_to(state, *manager).has_value());
    }

    test_env::TempEnvironment env;
    test_env::ScopedVariable no_display{"DISPLAY", std::nullopt};
    // The engine's threads wait without spinning: on a shared, busy machine
    // spinning makes each transcription several times slower.
    test_env::ScopedVariable passive_threads{"OMP_WAIT_POLICY", "PASSIVE"};
    std::unique_ptr<PulseServer> pulse;

    std::optional<test_env::ScopedUmask> usual_mask;
};

TEST_F(PrivateUserFiles, EverythingASessionWritesIsTheUsersOwn)
{
    // Home and temporary folders are walked before and after, so only what the sessions add is
    // judged.
    const std::vector<fs::path> roots = {env.home(), env.tmp()};
    const std::set<fs::path> before = everything_under(roots);
    {
        HostClient host(env);
        // Four settings commands; each must answer with an ok.
        for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
                 {"set_language", {{"language", "fr"}}},
                 {"set_input_device", {{"deviceId", "default"}}},
                 {"set_recorder_shortcut", {{"shortcut", "⌥+K"}}},
                 {"set_launch_on_login", {{"enabled", true}}},
             })
            EXPECT_TRUE(host.call(command, args).contains("ok")) << command << "\n" << host.stderr_text();
        EXPECT_EQ(host.close_and_wait(), 0);
    }
    // Done between the two sessions, so the second one loads the model from the registry.
    register_model();

    std::vector<std::string> open_while_recording;
    {
        HostClient host(env);
        EXPECT_EQ(host.call("set_active_model", {{"modelName", "Test"}})["ok"], "Model Test activated");
        // Allows up to 60 s for the recording to start.
        Json started = host.call("start_recording", Json::object(), 60s);
        ASSERT_TRUE(started.contains("ok")) << started.dump() << host.stdout_text();
        // Waits for the stream to start before the files are looked at and the tone is played.
        ASSERT_TRUE(host.wait_for_output("Stream playback started successfully"));
        // The recording and the saved output state are checked now, while the recording is under
        // way.
        const std::set<fs::path> recording_files = everything_under({env.tmp()});
        EXPECT_TRUE(recording_files.contains(env.tmp() / "lirra_audio_state/mute_status"))
            << "the output state was not saved";
        EXPECT_TRUE(recording_files.contains(fs::path(started["ok"].get<std::string>())));
        open_while_recording = open_to_others(recording_files);
        auto played = pulse->play(env.root() / "tone.wav");
        EXPECT_TRUE(played.has_value()) << played.error();
        // Allows up to 240 s for the transcription.
        Json dictated = host.call("stop_recording_and_transcribe", Json::object(), 240s);
        EXPECT_TRUE(dictated.contains("ok")) << dictated.dump() << host.stdout_text();
        EXPECT_EQ(host.close_and_wait(), 0);
    }

    std::set<fs::path> written;
    // Both sets are sorted, so the difference holds exactly the paths that are new since the first
    // walk.
    std::ranges::set_difference(everything_under(roots), before, std::inserter(written, written.end()));
    const fs::path home = env.home();
    for (const fs::path& expected : {home / ".config/lirra/config.json", home / ".local/share/lirra/shortcut.json",
                                     home / ".local/share/lirra/config.json", home / ".local/share/lirra/models",
                                     home / ".config/autostart/lirra.desktop", home / ".whisper/transcriptions"})
        EXPECT_TRUE(written.contains(expected)) << expected << " was not written";
    // Exactly one history record in JSON, from the single dictation.
    EXPECT_EQ(std::ranges::count_if(written,
                                    [](const fs::path& path) {
                                        return path.extension() == ".json"
                                               && path.parent_path().filename() == "transcriptions";
                                    }),
              1)
        << "the dictation's history record";

    // Modes seen while recording must already be private, not only tightened afterwards.
    EXPECT_EQ(open_while_recording, std::vector<std::string>{});
    EXPECT_EQ(open_to_others(written), std::vector<std::string>{});
}

} // namespace
