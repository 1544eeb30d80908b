// Recordings, uploads and the saved output state lie in folders that only the
// user can reach, also when no TMPDIR is set.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio/file_transcription.h"
#include "audio/recorder_fixture.h"
#include "audio/system_audio.h"
#include "support/file_modes.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using recorder_fakes::RecorderTest;
using test_env::CapturedOutput;
using test_env::ScopedVariable;

// No TMPDIR: the user's runtime folder is the temporary folder. The usual
// umask would leave new files and folders readable by everyone.
class PrivateAudioFiles : public RecorderTest {
protected:
    // Makes the runtime folder 0700, as a user's runtime folder is, and sets the usual umask only
    // after the base fixture's own set-up.
    void SetUp() override
    {
        RecorderTest::SetUp();
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        usual_mask.emplace();
    }

    // The same path that XDG_RUNTIME_DIR is set to below; env comes from the base class, so it is
    // built first.
    fs::path runtime = env.root() / "run";
    // TMPDIR unset makes the recorder fall back to the runtime folder.
    ScopedVariable no_tmpdir{"TMPDIR", std::nullopt};
    ScopedVariable runtime_dir{"XDG_RUNTIME_DIR", (env.root() / "run").string()};
    std::optional<test_env::ScopedUmask> usual_mask;
};

TEST_F(PrivateAudioFiles, WithoutTmpdirRecordingsGoToTheRuntimeFolderForTheUserAlone)
{
    const std::string started = start_expecting_success();
    const fs::path recording(started);
    EXPECT_EQ(recording.parent_path(), runtime / "lirra_audio");
    // Under the usual umask these would be 0755 and 0644; the recorder must tighten them itself.
    EXPECT_EQ(test_env::mode_of(runtime / "lirra_audio"), 0700u);
    EXPECT_EQ(test_env::mode_of(recording), 0600u);
    EXPECT_EQ(audio::audio_state_folder(), runtime / "lirra_audio_state");
    EXPECT_EQ(test_env::mode_of(runtime / "lirra_audio_state"), 0700u) << "made before the mute saves the state in it";
    // So far only the mute has been run; the restore comes later.
    EXPECT_EQ(script_runs(), (std::vector<std::string>{"mute"}));

    auto stopped = recorder.stop_recording();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    // Stopping hands back the same path that starting gave.
    EXPECT_EQ(*stopped, recording);
}

TEST_F(PrivateAudioFiles, AFolderPlantedForTheRecordingsIsRefused)
{
    const fs::path planted = env.root() / "planted";
    struct Case {
        const char* name;
        std::function<bool()> arrange;
        std::string why;
    };
    const Case cases[] = {
        {"symbolic link to a folder anyone can read",
         [&] {
             fs::create_directory(planted);
             // perms::all is 0777, so anyone can write to the planted folder.
             fs::permissions(planted, fs::perms::all);
             fs::create_directory_symlink(planted, runtime / "lirra_audio");
             return true;
         },
         "it is a symbolic link"},
        {"another user's folder",
         [&] {
             fs::create_directory(runtime / "lirra_audio");
             fs::permissions(runtime / "lirra_audio", fs::perms::all);
             // Giving the folder to uid and gid 65534 needs privileges; when chown fails, the case
             // is skipped below.
             return ::chown((runtime / "lirra_audio").c_str(), 65534, 65534) == 0;
         },
         "it belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither the recordings folder nor the planted folder present.
        fs::remove_all(runtime / "lirra_audio");
        fs::remove_all(planted);
        if (!c.arrange()) {
            std::cout << "not checked here: " << c.name << " (giving a folder away needs root)\n";
            continue;
        }
        // A fresh recorder per case, so the refusal in one case leaves no state behind for the
        // next.
        audio::AudioRecorder fresh;
        CapturedOutput out(CapturedOutput::Stream::Stdout);
        auto started = fresh.start_recording(host);
        out.finish();
        ASSERT_FALSE(started.has_value()) << *started;
        EXPECT_EQ(started.error(), "Refused the temporary folder " + (runtime / "lirra_audio").string() + ": " + c.why);
        // After a refusal the output is not left muted.
        EXPECT_FALSE(*fresh.system_audio_muted.lock()) << "the output is restored";
        // No microphone was opened: the refusal comes before any audio is set up.
        EXPECT_EQ(mic->probe->built(), 0u);
        // The planted folder exists only in the symbolic-link case; nothing may have been written
        // through the link.
        if (fs::exists(planted)) {
            EXPECT_TRUE(fs::is_empty(planted));
        }
    }
}

TEST_F(PrivateAudioFiles, APlantedStateFolderIsNotUsedForTheMute)
{
    const fs::path planted = env.root() / "planted";
    fs::create_directory(planted);
    fs::create_directory_symlink(planted, runtime / "lirra_audio_state");

    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto started = recorder.start_recording(host);
    std::string printed = out.finish();
    ASSERT_TRUE(started.has_value()) << started.error();
    // A refused state folder is only a warning: recording still starts, but without the mute.
    EXPECT_TRUE(printed.starts_with("Warning: Failed to manage system audio: Refused the temporary folder "
                                    + (runtime / "lirra_audio_state").string() + ": it is a symbolic link\n"))
        << printed;
    EXPECT_TRUE(script_runs().empty()) << "no mute, so nothing to restore either";
    EXPECT_FALSE(*recorder.system_audio_muted.lock());
}

TEST_F(PrivateAudioFiles, UploadsAreWrittenForTheUserAlone)
{
    // The converter notes how the upload it was given looks, then gives up.
    const fs::path seen = env.root() / "seen";
    // The fake converter answers --version so it counts as present, then writes the octal mode and
    // type of its second argument and of that file's folder, and exits 1, which makes the
    // transcription fail.
    env.add_program("ffmpeg", "[ \"$1\" = --version ] && exit 0\n"
                              "stat -c '%a %F' \"$2\" \"$(dirname \"$2\")\" > '"
                                  + seen.string()
                                  + "'\n"
                                    "exit 1");
    models::ModelManager models;
    // 64 bytes of 'R' are not real audio; the test only needs them to reach the converter.
    const std::vector<std::uint8_t> bytes(64, 'R'); // large enough to be handed to the converter
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto text = audio::transcribe_audio_file(bytes, "memo.m4a", models);
    out.finish();
    ASSERT_FALSE(text.has_value());
    // The upload was 0600 and its folder 0700 when the converter saw them.
    EXPECT_EQ(test_env::read_text(seen), "600 regular file\n700 directory\n");
}

} // namespace
