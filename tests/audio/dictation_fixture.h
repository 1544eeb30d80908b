#pragma once

// A dictation in this process: a recording on the fake audio host, a
// generated speech model, a recording application handle, a pasteboard of
// the test's own and a timed stand-in for osascript.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/dictation.h"
#include "audio/recorder_fixture.h"
#include "platform/macos/paste_applescript.h"
#include "support/recording_app_handle.h"

namespace dictation_test {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Records what is written to it, or refuses every write with `error`.
class FakePasteboard final : public platform::Pasteboard {
public:
    struct Write {
        std::string text;
        Clock::time_point at;
    };

    std::expected<void, std::string> set_text(std::string_view text) override;

    std::optional<std::string> error;
    std::vector<Write> writes;
    // Run inside each write, that is while the dictation runs its last steps.
    std::function<void()> on_write;
};

// A model file generated once for all the tests of a program.
const fs::path& test_model_path();

// One second of a tone, as the capture delivers it.
std::vector<float> tone_samples();

class DictationTest : public recorder_fakes::RecorderTest {
protected:
    void SetUp() override;

    struct Outcome {
        std::expected<std::string, std::string> result;
        std::string out;
        std::string err;
        Clock::time_point ended;
    };

    // Starts a recording and hands it the tone; gives the recording's path.
    fs::path record_tone();
    // Runs the dictation with the pasteboard (or, with nothing, none at all).
    Outcome run_dictation(bool with_pasteboard = true);

    struct Call {
        test_env::Json argv;
        Clock::time_point at;
    };
    // The osascript runs that were pastes, with their start times.
    std::vector<Call> paste_calls() const;
    std::optional<Clock::time_point> hidden_at();
    std::vector<fs::path> lirra_audio_files() const;
    fs::path lirra_audio() const { return env.tmp() / "lirra_audio"; }
    void use_model(std::optional<std::string> active, std::vector<models::LocalModel> installed);

    static models::LocalModel test_model();

    models::ModelManager models;
    FakePasteboard pasteboard;
    std::mutex hides_mutex;
    std::vector<Clock::time_point> hides;
    std::shared_ptr<platform::RecordingAppHandle> app;
};

// The lines of `text` that contain any of `parts`, in order.
std::vector<std::string> lines_with(const std::string& text, const std::vector<std::string>& parts);

} // namespace dictation_test
