// Escape while the recorder is up cancels the dictation, also once its
// recording has stopped: through the test host, with the key listener's
// callback, a virtual microphone and a display whose clipboard and focused
// window would receive the text. The conversion of the recording waits at a
// gate, so that Escape reaches the listener while the dictation is under way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "audio/conversion_wav_builder.h"
#include "audio/dictation_fixture.h"
#include "audio/recorder_pulse_server.h"
#include "models/model_paths.h"
#include "models/state_file.h"
#include "support/test_env.h"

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

constexpr std::int64_t space = 0x31;
constexpr std::int64_t escape = 0x35;
constexpr std::uint64_t control = 0x40000;

enum class EscapeAt { BeforeTheCommand, DuringTheConversion };

struct CancelCase {
    const char* name;
    friend void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }
    EscapeAt when;
};

class DictationCancelThroughHost : public ::testing::TestWithParam<CancelCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ready()) << "Xvfb is needed for this test";
        auto server = PulseServer::start(env.root() / "pulse-home");
        ASSERT_TRUE(server.has_value()) << "the virtual microphone is needed for this test: " << server.error();
        pulse = std::move(*server);
        test_env::write_text(env.root() / "tone.wav",
                             test_wav::wav_file({1, 48000, 16}, test_wav::pcm16(test_wav::tone(48000 * 2, 48000))));
        // The real converter, once the test opens the gate.
        env.add_program("ffmpeg", "if [ \"$1\" = --version ]; then exec /usr/bin/ffmpeg -version >/dev/null; fi\n"
                                  ": > '"
                                      + started().string()
                                      + "'\n"
                                        "i=0; while [ ! -e '"
                                      + gate().string()
                                      + "' ] && [ $i -lt 1200 ]; do\n"
                                        "  sleep 0.05; i=$((i+1)); done\n"
                                        "exec /usr/bin/ffmpeg \"$@\"");
        models::LocalModelManager manager;
        manager.models_dir = models::models_dir_for(env.home()).string();
        manager.installed_models = {
            {"Test", dictation_test::test_model_path().string(), "bin", 1, std::nullopt, std::nullopt}};
        manager.active_model = "Test";
        ASSERT_TRUE(models::save_state_to(models::config_path_for(env.home()), manager).has_value());
    }

    fs::path started() const { return env.root() / "conversion-started"; }
    fs::path gate() const { return env.root() / "conversion-gate"; }

    // Sends a key-down and waits until the listener has handled it.
    void press(HostClient& host, std::int64_t keycode, std::uint64_t flags)
    {
        Json key = {{"keycode", keycode}, {"flags", flags}};
        auto answers_to_key = [&](const Json& line) { return line.contains("event_out") && line["key"] == key; };
        auto lines = host.protocol_lines();
        const auto answered = std::count_if(lines.begin(), lines.end(), answers_to_key);
        host.send_line({{"key", key}});
        long seen = 0;
        EXPECT_TRUE(host.wait_for([&](const Json& line) { return answers_to_key(line) && ++seen > answered; }, 10s))
            << "no answer to key " << key.dump();
    }

    // The shortcut starts a recording, the page answers the start event with
    // it, a tone is played into it and the shortcut stops it: the recorder
    // stays up while the text is made.
    void record(HostClient& host)
    {
        const std::string capturing = "Stream playback started successfully\n";
        const std::size_t captures = count(host.stdout_text(), capturing);
        press(host, space, control);
        Json started = host.call("start_recording", Json::object(), 60s);
        ASSERT_TRUE(started.contains("ok")) << started.dump() << host.stdout_text();
        for (int i = 0; i < 1200 && count(host.stdout_text(), capturing) == captures; ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_GT(count(host.stdout_text(), capturing), captures) << host.stdout_text();
        auto played = pulse->play(env.root() / "tone.wav");
        ASSERT_TRUE(played.has_value()) << played.error();
        press(host, space, control);
    }

    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++found;
        return found;
    }

    static bool wait_for_file(const fs::path& path)
    {
        for (int i = 0; i < 1200 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(50ms);
        return fs::exists(path);
    }

    test_env::TempEnvironment env;
    // The engine's threads wait without spinning: on a shared, busy machine
    // spinning makes each transcription several times slower.
    test_env::ScopedVariable passive_threads{"OMP_WAIT_POLICY", "PASSIVE"};
    VirtualDisplay display;
    std::unique_ptr<PulseServer> pulse;
};

TEST_P(DictationCancelThroughHost, EscapeAfterTheStopKeepsTheTextFromClipboardAndWindow)
{
    ScopedVariable display_env("DISPLAY", display.name());
    ASSERT_TRUE(clipboard_test::take_clipboard(display.name(), "what the user copied"));
    if (GetParam().when == EscapeAt::BeforeTheCommand)
        test_env::write_text(gate(), "");
    HostClient host(env);

    record(host);

    int id = 0;
    if (GetParam().when == EscapeAt::BeforeTheCommand) {
        press(host, escape, 0);
        id = host.send_command("stop_recording_and_transcribe");
    } else {
        id = host.send_command("stop_recording_and_transcribe");
        ASSERT_TRUE(wait_for_file(started())) << "the recording was not converted: " << host.stdout_text();
        press(host, escape, 0);
        test_env::write_text(gate(), "");
    }
    Json answer = host.wait_answer(id, 240s);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump() << host.stdout_text() << host.stderr_text();
    const std::string text = answer["ok"];

    EXPECT_THAT(host.stdout_text(), HasSubstr("Dictation cancelled: the text is not pasted\n"));
    EXPECT_THAT(host.stdout_text(), Not(HasSubstr("Text copied to clipboard")));
    EXPECT_THAT(host.stdout_text(), Not(HasSubstr("Text pasted")));
    EXPECT_EQ(clipboard_test::read_clipboard(display.name()), "what the user copied");
    auto lines = host.protocol_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Json({{"window", "recorder"}, {"op", "hide"}})), 1)
        << "hidden by Escape, once";

    // The text is kept where the user can still find it.
    Json history = host.call("get_transcription_history");
    ASSERT_EQ(history["ok"].size(), 1u) << history.dump();
    EXPECT_EQ(history["ok"][0]["text"], text);

    // That Escape cancelled that dictation only: the next one is delivered
    // (seen once, after the first of the two moments).
    if (GetParam().when == EscapeAt::BeforeTheCommand) {
        record(host);
        Json next = host.call("stop_recording_and_transcribe", Json::object(), 240s);
        ASSERT_TRUE(next.contains("ok")) << next.dump() << host.stdout_text() << host.stderr_text();
        EXPECT_THAT(host.stdout_text(), HasSubstr("Text copied to clipboard successfully\n"));
        EXPECT_EQ(clipboard_test::read_clipboard(display.name()), next["ok"].get<std::string>());
    }
    EXPECT_EQ(host.close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, DictationCancelThroughHost,
                         ::testing::Values(CancelCase{"BeforeTheCommand", EscapeAt::BeforeTheCommand},
                                           CancelCase{"DuringTheConversion", EscapeAt::DuringTheConversion}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
