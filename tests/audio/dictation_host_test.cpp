// The two transcription commands and the history commands through the test
// host: the real dispatcher and managed states, a virtual microphone, a
// virtual display for the clipboard and the paste, and a generated model. The
// stand-in osascript is there to show that the Linux build never runs it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "audio/conversion_wav_builder.h"
#include "audio/dictation_fixture.h"
#include "audio/paste_window.h"
#include "audio/recorder_pulse_server.h"
#include "models/model_paths.h"
#include "models/state_file.h"
#include "platform/files/atomic_file.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "support/tiny_model.h"

namespace {

namespace fs = std::filesystem;
using recorder_pulse::PulseServer;
using test_env::HostClient;
using test_env::Json;
using test_env::ScopedVariable;
using test_env::VirtualDisplay;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The protocol line written when the recorder window is hidden; tests look for it among the host's
// protocol lines.
const Json hide_recorder = {{"window", "recorder"}, {"op", "hide"}};

class HostCommands : public ::testing::Test {
protected:
    // Here osascript only logs, so paste_calls can show this build never runs it.
    void SetUp() override { env.add_logging_program("osascript"); }

    // The model registry the host loads at start, naming `model_file` "Test".
    void install_model(const fs::path& model_file, bool active = true) const
    {
        // Written under the fake home before the host starts, because the host loads the registry
        // at start; call it before creating a HostClient.
        models::LocalModelManager manager;
        manager.models_dir = models::models_dir_for(env.home()).string();
        manager.installed_models = {{"Test", model_file.string(), "bin", 1, std::nullopt, std::nullopt}};
        if (active)
            manager.active_model = "Test";
        ASSERT_TRUE(models::save_state_to(models::config_path_for(env.home()), manager).has_value());
    }

    static std::string tone_wav(std::uint32_t rate, double seconds)
    {
        // Frames are rate × seconds, for example 48000 × 3.0 = 144000 mono 16-bit frames.
        auto frames = static_cast<std::size_t>(rate * seconds);
        return test_wav::wav_file({1, rate, 16}, test_wav::pcm16(test_wav::tone(frames, rate)));
    }

    static Json bytes_of(const std::string& data)
    {
        Json array = Json::array();
        // Iterating as unsigned char keeps bytes 0x80 and above as 128 to 255 instead of negative
        // numbers, as the command wants u8 values.
        for (unsigned char byte : data)
            array.push_back(byte);
        return array;
    }

    std::vector<std::string> lirra_audio_files() const
    {
        std::vector<std::string> files;
        if (fs::exists(env.tmp() / "lirra_audio"))
            for (const auto& entry : fs::directory_iterator(env.tmp() / "lirra_audio"))
                files.push_back(entry.path().filename().string());
        return files;
    }

    std::vector<Json> paste_calls() const
    {
        std::vector<Json> pastes;
        for (const Json& call : env.calls("osascript"))
            if (call["argv"].size() == 2 && call["argv"][1] == platform::macos::paste_script())
                pastes.push_back(call);
        return pastes;
    }

    test_env::TempEnvironment env;
};

// Dictations: a recording of the virtual microphone, then the command.
class HostDictation : public HostCommands {
protected:
    void SetUp() override
    {
        HostCommands::SetUp();
        auto server = PulseServer::start(env.home());
        // Without the audio server the test fails in SetUp with the server's reason.
        ASSERT_TRUE(server.has_value()) << "the virtual microphone is needed for this test: " << server.error();
        pulse = std::move(*server);
        // Written once per test and played into each recording the test makes.
        test_env::write_text(env.root() / "tone.wav", tone_wav(48000, 3.0));
    }

    // Starts a recording and plays the tone into it; gives the recording's path.
    fs::path record(HostClient& host)
    {
        // The answer's ok value is the recording's path; 60 s leaves time for a slow capture
        // start.
        Json started = host.call("start_recording", Json::object(), 60s);
        EXPECT_TRUE(started.contains("ok")) << started.dump() << host.stdout_text();
        // Waits for the host to report its capture stream started before playing, so the tone is
        // not played before capture begins.
        EXPECT_TRUE(host.wait_for_output("Stream playback started successfully"));
        auto played = pulse->play(env.root() / "tone.wav");
        EXPECT_TRUE(played.has_value()) << played.error();
        // A failed start gives an empty path, reported by the EXPECT above.
        return started.value("ok", std::string());
    }

    bool hidden(HostClient& host)
    {
        auto lines = host.protocol_lines();
        return std::find(lines.begin(), lines.end(), hide_recorder) != lines.end();
    }

    std::unique_ptr<PulseServer> pulse;
};

TEST_F(HostDictation, SuccessReachesClipboardPasteWindowAndHistory)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb is needed for this test";
    // Set before the host starts, so the host process inherits this display.
    ScopedVariable display_env("DISPLAY", display.name());
    install_model(dictation_test::test_model_path());
    // The window the user types in, which has the focus.
    paste_test::KeyWatchWindow user_window(display.name());
    paste_test::FocusControl desktop(display.name());
    ASSERT_TRUE(user_window.ready() && desktop.ready());
    // The watch window gets the focus, so a synthesised Control+V goes to it and shows up in
    // keys().
    desktop.focus(user_window.id());
    HostClient host(env);
    const fs::path recording = record(host);

    int id = host.send_command("stop_recording_and_transcribe");
    // Transcription with the generated model may be slow, hence the long wait.
    Json answer = host.wait_answer(id, 120s);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump() << host.stdout_text() << host.stderr_text();
    const std::string text = answer["ok"];
    EXPECT_FALSE(text.empty());

    // The window is hidden before the answer, after the paste.
    auto lines = host.protocol_lines();
    auto hide = std::find(lines.begin(), lines.end(), hide_recorder);
    auto answered = std::find(lines.begin(), lines.end(), answer);
    // A missing hide gives end(), which is never before a found answer, so the check fails then
    // too.
    EXPECT_LT(hide, answered);
    // Synthesised on the display, not an AppleScript.
    EXPECT_TRUE(paste_calls().empty());
    EXPECT_THAT(user_window.keys(), ::testing::ElementsAreArray(paste_test::control_v()));
    EXPECT_THAT(host.stdout_text(), HasSubstr("Text copied to clipboard successfully\nText pasted successfully\n"
                                              "Hiding recorder window\n"));

    // The text stays on the clipboard after the command.
    EXPECT_EQ(clipboard_test::read_clipboard(display.name()), text);
    // After a successful dictation the recording file is deleted.
    EXPECT_FALSE(fs::exists(recording));

    Json history = host.call("get_transcription_history");
    ASSERT_TRUE(history.contains("ok")) << history.dump();
    ASSERT_EQ(history["ok"].size(), 1u);
    const Json& record = history["ok"][0];
    EXPECT_EQ(record["audio_path"], recording.string());
    EXPECT_EQ(record["text"], text);
    EXPECT_EQ(record["model"], "Test");

    // Deletes by the record's own id; success answers with ok set to null.
    Json deleted = host.call("delete_transcription", {{"id", record["id"]}});
    EXPECT_TRUE(deleted.contains("ok") && deleted["ok"].is_null()) << deleted.dump();
    EXPECT_EQ(host.call("get_transcription_history")["ok"], Json::array());
    // The host must exit with status 0 once its input is closed.
    EXPECT_EQ(host.close_and_wait(), 0);
}

TEST_F(HostDictation, WithoutDisplayOrXtestTheTextIsStillTheAnswer)
{
    // The "-extension XTEST" argument starts Xvfb without XTEST, so the clipboard can work while
    // key synthesis cannot.
    VirtualDisplay display({.xvfb_args = {"-extension", "XTEST"}});
    ASSERT_TRUE(display.ready()) << "Xvfb is needed for this test";
    install_model(dictation_test::test_model_path());

    // No display: no pasteboard, nothing said about it, the window stays.
    {
        // nullopt unsets DISPLAY for the host started in this block.
        ScopedVariable no_display("DISPLAY", std::nullopt);
        HostClient host(env);
        const fs::path recording = record(host);
        Json answer = host.call("stop_recording_and_transcribe", Json::object(), 120s);
        ASSERT_TRUE(answer.contains("ok")) << answer.dump() << host.stdout_text();
        // With no display nothing about the clipboard or the paste may be printed.
        EXPECT_THAT(host.stdout_text(), Not(HasSubstr("clipboard")));
        EXPECT_THAT(host.stdout_text(), Not(HasSubstr("paste")));
        EXPECT_FALSE(hidden(host));
        EXPECT_FALSE(fs::exists(recording));
        EXPECT_TRUE(paste_calls().empty());
        EXPECT_EQ(host.close_and_wait(), 0);
    }
    // A display without XTEST: the clipboard works, the paste fails on
    // standard error.
    {
        ScopedVariable display_env("DISPLAY", display.name());
        HostClient host(env);
        const fs::path recording = record(host);
        Json answer = host.call("stop_recording_and_transcribe", Json::object(), 120s);
        ASSERT_TRUE(answer.contains("ok")) << answer.dump() << host.stdout_text();
        // The reason names the missing extension; up to 5 s is allowed for the line to appear.
        EXPECT_TRUE(host.wait_for_output(
            "Failed to paste text: Failed to synthesise Control+V: the X display has no XTEST extension", 5s))
            << host.stderr_text();
        EXPECT_THAT(host.stderr_text(), HasSubstr("Failed to paste text: "));
        EXPECT_FALSE(hidden(host));
        EXPECT_FALSE(fs::exists(recording));
        // The clipboard holds the answer text although the paste failed.
        EXPECT_EQ(clipboard_test::read_clipboard(display.name()), answer["ok"].get<std::string>());
        EXPECT_EQ(host.close_and_wait(), 0);
    }
    // A fresh host must list both dictations, though neither was pasted.
    Json listed = HostClient(env).call("get_transcription_history");
    EXPECT_EQ(listed["ok"].size(), 2u) << listed.dump();
}

TEST_F(HostDictation, FailuresPrintTheirReasonAndHideTheWindow)
{
    // Never activated: the recording stays.
    {
        HostClient host(env);
        const fs::path recording = record(host);
        Json answer = host.call("stop_recording_and_transcribe", Json::object(), 60s);
        // The exact message is printed before the hide line, and the answer carries it too.
        EXPECT_EQ(answer["err"], "Aucun modèle actif") << answer.dump();
        EXPECT_THAT(host.stdout_text(), HasSubstr("\nAucun modèle actif\nHiding recorder window\n"));
        EXPECT_TRUE(fs::exists(recording));
        EXPECT_TRUE(hidden(host));
        EXPECT_EQ(host.close_and_wait(), 0);
    }
    // A model file that does not load: the recording goes.
    {
        const fs::path broken = env.root() / "broken.bin";
        test_env::write_text(broken, "not a model");
        // Installed after the first block's host has exited, so the next host loads this registry
        // at start.
        install_model(broken);
        HostClient host(env);
        const fs::path recording = record(host);
        Json answer = host.call("stop_recording_and_transcribe", Json::object(), 60s);
        // A file that does not load yields InitError from the speech engine, and this time the
        // recording is deleted.
        EXPECT_EQ(answer["err"], "Transcription failed: Whisper error: InitError") << answer.dump();
        EXPECT_THAT(host.stdout_text(),
                    HasSubstr("Transcription failed: Whisper error: InitError\nHiding recorder window\n"));
        EXPECT_FALSE(fs::exists(recording));
        EXPECT_TRUE(hidden(host));
        EXPECT_EQ(host.close_and_wait(), 0);
    }
    // Neither failure leaves a history record.
    EXPECT_EQ(HostClient(env).call("get_transcription_history")["ok"], Json::array());
}

TEST_F(HostCommands, FileTranscriptionAndItsArguments)
{
    install_model(dictation_test::test_model_path());
    HostClient host(env);

    // Elements out of range, or no array at all: refused before any file is written.
    struct Refused {
        Json args;
        std::string error;
    };
    // Values out of u8 range (256, -1) and missing keys are refused with the argument's name and
    // the command's name.
    const std::vector<Refused> refused = {
        {{{"fileData", {1, 256}}, {"fileName", "memo.m4a"}},
         "invalid args `fileData` for command `transcribe_audio_file`: invalid value: integer `256`, expected u8"},
        {{{"fileData", {-1}}, {"fileName", "memo.m4a"}},
         "invalid args `fileData` for command `transcribe_audio_file`: invalid value: integer `-1`, expected u8"},
        {{{"fileName", "memo.m4a"}},
         "invalid args `fileData` for command `transcribe_audio_file`: command transcribe_audio_file missing required "
         "key fileData"},
        {{{"fileData", {1, 2}}},
         "invalid args `fileName` for command `transcribe_audio_file`: command transcribe_audio_file missing required "
         "key fileName"},
    };
    for (const Refused& r : refused) {
        Json answer = host.call("transcribe_audio_file", r.args);
        EXPECT_EQ(answer["err"], r.error) << answer.dump();
    }
    // The refusals come before any file is written, so the lirra_audio folder is never created.
    EXPECT_FALSE(fs::exists(env.tmp() / "lirra_audio"));

    // A name with folder parts: the copy stays in lirra_audio, and both files go.
    Json answer = host.call("transcribe_audio_file",
                            {{"fileData", bytes_of(tone_wav(44100, 1.0))}, {"fileName", "../memo.m4a"}}, 120s);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump() << host.stderr_text();
    EXPECT_THAT(host.stdout_text(),
                ::testing::ContainsRegex("lirra_audio/input_[0-9]{8}_[0-9]{6}_[0-9a-f-]{36}_memo\\.m4a"));
    EXPECT_TRUE(lirra_audio_files().empty());
    // Nothing appears where the "../" in the name would lead.
    EXPECT_FALSE(fs::exists(env.tmp() / "memo.m4a"));
    Json history = host.call("get_transcription_history");
    ASSERT_EQ(history["ok"].size(), 1u) << history.dump();
    EXPECT_EQ(history["ok"][0]["text"], answer["ok"]);
    // The record names the converted WAV in lirra_audio, though that file is gone by now.
    EXPECT_THAT(history["ok"][0]["audio_path"].get<std::string>(),
                ::testing::MatchesRegex(".*/lirra_audio/converted_[0-9]{8}_[0-9]{6}_[0-9a-f-]{36}\\.wav"));

    // Bytes the converter refuses.
    Json refused_audio = host.call("transcribe_audio_file", {{"fileData", {1, 2, 3}}, {"fileName", "memo.m4a"}});
    EXPECT_THAT(refused_audio["err"].get<std::string>(), ::testing::StartsWith("Erreur lors de la conversion audio: "));
    EXPECT_TRUE(lirra_audio_files().empty());
    EXPECT_EQ(host.close_and_wait(), 0);
}

TEST_F(HostCommands, ModelCommandsAnswerWhileATranscriptionRuns)
{
    // The model's file is a pipe: the transcription cannot end before the
    // test has written the model into it, whatever the machine's speed. Its
    // decoding ends at once: the test is about what waits for what.
    test_env::ModelShape quick;
    quick.ends_at_once = true;
    // The model's bytes are read into memory; the registry then points at the pipe instead of the
    // file.
    test_env::write_test_model(env.root() / "model.bin", quick);
    const std::string model = test_env::read_text(env.root() / "model.bin");
    const fs::path pipe = env.root() / "model.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    install_model(pipe);
    HostClient host(env);
    int transcription = host.send_command("transcribe_audio_file",
                                          {{"fileData", bytes_of(tone_wav(16000, 1.0))}, {"fileName", "memo.wav"}});
    // A writer opens the pipe without waiting only once the transcription,
    // past its model lookup, has it open.
    int writer = -1;
    ASSERT_TRUE(test_env::poll_until(60s, [&] {
        // On a FIFO a non-blocking open for writing fails until some process has it open for
        // reading, so success means the transcription opened the model.
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    })) << "the transcription never opened the model";
    // Both answers must arrive while the transcription is still blocked reading the pipe.
    Json listed = host.call("get_installed_models", Json::object(), 30s);
    Json language = host.call("get_language", Json::object(), 30s);
    // Protocol lines so far, checked below for any answer carrying the transcription's id.
    std::vector<Json> before_the_model = host.protocol_lines();

    ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) & ~O_NONBLOCK);
    EXPECT_TRUE(platform::write_all(writer, model));
    ::close(writer);
    Json transcribed = host.wait_answer(transcription, 240s);

    EXPECT_EQ(listed["ok"]["active_model"], "Test") << listed.dump();
    EXPECT_EQ(language["ok"], "auto") << language.dump();
    for (const Json& line : before_the_model)
        EXPECT_NE(line.value("id", 0), transcription) << "the transcription ended before its model was written";
    EXPECT_TRUE(transcribed.contains("ok")) << transcribed.dump();
    EXPECT_EQ(host.close_and_wait(), 0);
}

TEST_F(HostCommands, HistoryCommands)
{
    HostClient host(env);
    EXPECT_EQ(host.call("get_transcription_history")["ok"], Json::array());
    // The host creates ~/.whisper at start, but no transcriptions folder until one is needed.
    EXPECT_TRUE(fs::is_directory(env.home() / ".whisper"));
    EXPECT_FALSE(fs::exists(env.home() / ".whisper" / "transcriptions"));

    fs::create_directories(env.home() / ".whisper" / "transcriptions");
    test_env::write_text(env.home() / ".whisper" / "transcriptions" / "a.json",
                         R"({"id":"a","text":"t","model":"m","timestamp":1,"audio_path":"/x","extra":1})");
    // The extra field is dropped from the listed record.
    EXPECT_EQ(host.call("get_transcription_history")["ok"],
              Json::parse(R"([{"id":"a","text":"t","model":"m","timestamp":1,"audio_path":"/x"}])"));
    // A null audio_path makes record b unreadable.
    test_env::write_text(env.home() / ".whisper" / "transcriptions" / "b.json",
                         R"({"id":"b","text":"t","model":"m","timestamp":1,"audio_path":null})");
    // The damaged record is left out, and named on standard error.
    EXPECT_EQ(host.call("get_transcription_history")["ok"],
              Json::parse(R"([{"id":"a","text":"t","model":"m","timestamp":1,"audio_path":"/x"}])"));
    EXPECT_TRUE(host.wait_for_output("Skipping unreadable history record "
                                     + (env.home() / ".whisper" / "transcriptions" / "b.json").string()
                                     + ": invalid type: null, expected a string"));

    // The id is checked as a file name, so "../b" is refused with the rule it breaks.
    EXPECT_EQ(host.call("delete_transcription", {{"id", "../b"}})["err"],
              "Invalid transcription id: \"../b\" (a name must not be empty, \".\" or \"..\", nor contain \"/\" or a "
              "NUL character)");
    EXPECT_EQ(
        host.call("delete_transcription")["err"],
        "invalid args `id` for command `delete_transcription`: command delete_transcription missing required key id");
    // b is removed by its id although the listing skips it.
    EXPECT_TRUE(host.call("delete_transcription", {{"id", "b"}}).contains("ok"));
    EXPECT_EQ(host.call("get_transcription_history")["ok"].size(), 1u);
    // This command does not exist on this build.
    EXPECT_EQ(host.call("paste_text_with_applescript")["err"], "Command paste_text_with_applescript not found");
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
