// A history that cannot be written, through the test host: the dictation's
// text still reaches the clipboard and the paste and is the answer, the
// upload's text is its answer, and each failed record is said on standard
// error with its file. The history is made unusable in two ways that root
// cannot write through: a file where its folder should be, and a full disk
// (a small tmpfs over ~/.whisper in a mount namespace of the host's own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "audio/conversion_wav_builder.h"
#include "audio/dictation_fixture.h"
#include "audio/paste_window.h"
#include "audio/recorder_pulse_server.h"
#include "models/model_paths.h"
#include "models/state_file.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using recorder_pulse::PulseServer;
using test_env::HostClient;
using test_env::Json;
using test_env::ScopedVariable;
using test_env::VirtualDisplay;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using namespace std::chrono_literals;

std::string tone_wav(std::uint32_t rate, double seconds)
{
    auto frames = static_cast<std::size_t>(rate * seconds);
    return test_wav::wav_file({1, rate, 16}, test_wav::pcm16(test_wav::tone(frames, rate)));
}

Json bytes_of(const std::string& data)
{
    Json array = Json::array();
    for (unsigned char byte : data)
        array.push_back(byte);
    return array;
}

// Whether this machine lets a process have a mount namespace with a tmpfs of
// its own (root, and no container that forbids it).
bool can_mount_privately(const fs::path& mount_point)
{
    auto probe = test_env::run_tool({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs tmpfs \"$1\"", "sh", mount_point.string()},
                                    {}, 30s);
    return probe.ok();
}

// The host in a mount namespace where ~/.whisper is a 64 KiB tmpfs that a
// filler file has made full.
std::vector<std::string> on_a_full_history_disk()
{
    const std::string script = "mount -t tmpfs -o size=64k tmpfs \"$HOME/.whisper\" || exit 97\n"
                               "head -c 1048576 /dev/zero > \"$HOME/.whisper/filler\" 2>/dev/null\n"
                               "exec \"$@\"";
    return {"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh"};
}

class HostHistoryUnwritable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ready()) << "Xvfb is needed for this test";
        display_env.emplace("DISPLAY", display.name());
        // The window the user types in, which has the focus.
        user_window.emplace(display.name());
        paste_test::FocusControl desktop(display.name());
        ASSERT_TRUE(user_window->ready() && desktop.ready());
        desktop.focus(user_window->id());
        auto server = PulseServer::start(env.home());
        ASSERT_TRUE(server.has_value()) << "the virtual microphone is needed for this test: " << server.error();
        pulse = std::move(*server);
        test_env::write_text(env.root() / "tone.wav", tone_wav(48000, 1.5));

        models::LocalModelManager manager;
        manager.models_dir = models::models_dir_for(env.home()).string();
        manager.installed_models = {
            {"Test", dictation_test::test_model_path().string(), "bin", 1, std::nullopt, std::nullopt}};
        manager.active_model = "Test";
        ASSERT_TRUE(models::save_state_to(models::config_path_for(env.home()), manager).has_value());
    }

    // A dictation and an upload: both answer their text, and both say on
    // standard error that their record could not be stored, and why; the
    // listing afterwards answers `listing`.
    void expect_texts_delivered(HostClient& host, const std::string& reason, const Json& listing)
    {
        Json started = host.call("start_recording", Json::object(), 60s);
        ASSERT_TRUE(started.contains("ok")) << started.dump() << host.stdout_text();
        ASSERT_TRUE(host.wait_for_output("Stream playback started successfully"));
        auto played = pulse->play(env.root() / "tone.wav");
        ASSERT_TRUE(played.has_value()) << played.error();

        Json dictated = host.call("stop_recording_and_transcribe", Json::object(), 120s);
        ASSERT_TRUE(dictated.contains("ok")) << dictated.dump() << host.stdout_text() << host.stderr_text();
        const std::string text = dictated["ok"];
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(clipboard_test::read_clipboard(display.name()), text);
        EXPECT_THAT(host.stdout_text(), HasSubstr("Text copied to clipboard successfully\nText pasted successfully\n"));
        EXPECT_FALSE(fs::exists(started["ok"].get<std::string>()));

        Json uploaded = host.call("transcribe_audio_file",
                                  {{"fileData", bytes_of(tone_wav(16000, 1.0))}, {"fileName", "memo.wav"}}, 120s);
        ASSERT_TRUE(uploaded.contains("ok")) << uploaded.dump() << host.stderr_text();
        EXPECT_FALSE(uploaded["ok"].get<std::string>().empty());

        // Standard error is read apart from the answers: its lines may come later.
        std::vector<std::string> failures;
        test_env::poll_until(30s, [&] {
            failures = dictation_test::lines_with(host.stderr_text(), {"history record"});
            return failures.size() >= 2;
        });
        ASSERT_EQ(failures.size(), 2u) << host.stderr_text();
        for (const std::string& failure : failures)
            EXPECT_THAT(failure, MatchesRegex("Failed to save the history record "
                                              + (env.home() / ".whisper" / "transcriptions").string()
                                              + "/[0-9a-f-]{36}\\.json: " + reason));
        Json listed = host.call("get_transcription_history");
        listed.erase("id");
        EXPECT_EQ(listed, listing) << "the listing is as the history folder leaves it";
        EXPECT_EQ(host.close_and_wait(), 0);
    }

    test_env::TempEnvironment env;
    // The engine's threads sleep while they wait, so that the runs beside
    // this one on a busy machine are not starved.
    ScopedVariable passive_threads{"OMP_WAIT_POLICY", "PASSIVE"};
    VirtualDisplay display;
    std::optional<ScopedVariable> display_env;
    std::optional<paste_test::KeyWatchWindow> user_window;
    std::unique_ptr<PulseServer> pulse;
};

TEST_F(HostHistoryUnwritable, AFileWhereTheFolderShouldBe)
{
    fs::create_directories(env.home() / ".whisper");
    test_env::write_text(env.home() / ".whisper" / "transcriptions", "");
    HostClient host(env);
    expect_texts_delivered(host, "Not a directory \\(os error 20\\)", {{"err", "Not a directory (os error 20)"}});
}

TEST_F(HostHistoryUnwritable, AFullDisk)
{
    fs::create_directories(env.home() / ".whisper");
    if (!can_mount_privately(env.home() / ".whisper"))
        GTEST_SKIP() << "no mount namespace with a tmpfs of its own can be had here (not root, or forbidden)";
    HostClient host(env, {}, on_a_full_history_disk());
    expect_texts_delivered(host, "No space left on device \\(os error 28\\)", {{"ok", Json::array()}});
}

} // namespace
