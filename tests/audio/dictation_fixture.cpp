#include "audio/dictation_fixture.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "support/tiny_model.h"
#include "ui/application_context.h"

namespace dictation_test {

// on_write runs before the error check, so it runs even for a refused write; a refused write is
// not added to writes. The write's time is taken after on_write returns, so anything on_write
// waits for comes before it.
std::expected<void, std::string> FakePasteboard::set_text(std::string_view text)
{
    if (on_write)
        on_write();
    if (error)
        return std::unexpected(*error);
    writes.push_back({std::string(text), Clock::now()});
    return {};
}

namespace {

// The temporary folder the program started with: each test's own goes away with it.
const fs::path program_temp_dir = [] {
    // An unset or empty TMPDIR falls back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
}();

} // namespace

const fs::path& test_model_path()
{
    // Built on the first call only; mkdtemp replaces the XXXXXX inside pattern's own buffer, so
    // pattern names the created folder afterwards. If the initialiser throws, the next call tries
    // again.
    static const fs::path path = [] {
        std::string pattern = (program_temp_dir / "lirra-dictation-model-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        fs::path file = fs::path(pattern) / "ggml-test.bin";
        test_env::write_test_model(file);
        // Removed when the test program ends.
        static const struct Cleanup {
            fs::path folder;
            ~Cleanup()
            {
                std::error_code ignored;
                fs::remove_all(folder, ignored);
            }
        } cleanup{pattern};
        return file;
    }();
    return path;
}

std::vector<float> tone_samples()
{
    // 48000 samples at 48000 Hz make one second; the 220 Hz part has amplitude 0.4 and the 1330 Hz
    // part 0.2, so the peak stays within 0.6.
    std::vector<float> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double t = static_cast<double>(i) / 48000;
        samples[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1330 * t));
    }
    return samples;
}

models::LocalModel DictationTest::test_model()
{
    // The name "Test" is the one use_model and the tests make active and look up.
    return {"Test", test_model_path().string(), "bin", 1, std::nullopt, std::nullopt};
}

void DictationTest::SetUp()
{
    RecorderTest::SetUp();
    // osascript notes when it starts, then logs its arguments.
    env.add_logging_program("osascript-log");
    // The start time is written before exec, so it is the time the run began; exec passes the
    // arguments on unchanged to the logger.
    env.add_program("osascript", "date +%s%N >> '" + (env.root() / "osascript.times").string() + "'\nexec '"
                                     + (env.bin() / "osascript-log").string() + "' \"$@\"");
    use_model("Test", {test_model()});
    app =
        std::make_shared<platform::RecordingAppHandle>(ui::window_declarations(), [this](const test_env::Json& record) {
            // Only a hide of the recorder window is stamped; every other operation the handle
            // records is ignored here.
            if (record == test_env::Json{{"window", "recorder"}, {"op", "hide"}}) {
                std::lock_guard lock(hides_mutex);
                hides.push_back(Clock::now());
            }
        });
    // The recorder window is shown while one dictates.
    ASSERT_TRUE(app->show_window("recorder").has_value());
}

void DictationTest::use_model(std::optional<std::string> active, std::vector<models::LocalModel> installed)
{
    auto manager = models.lock();
    // The list replaces the installed set rather than adding to it, and the active name is set
    // independently, so it may name a model not in the list.
    manager->installed_models = std::move(installed);
    manager->active_model = std::move(active);
}

fs::path DictationTest::record_tone()
{
    fs::path path = start_expecting_success();
    // Hands the tone to index built() - 1 of the probe, the last one built; the EXPECT fails if
    // delivery is refused.
    EXPECT_TRUE(mic->probe->deliver(mic->probe->built() - 1, tone_samples()));
    return path;
}

DictationTest::Outcome DictationTest::run_dictation(bool with_pasteboard)
{
    audio::PasteboardSource source = [this, with_pasteboard]() -> std::expected<platform::PasteboardPtr, std::string> {
        // Without a pasteboard the source fails, and the dictation must go on without the
        // clipboard and paste steps.
        if (!with_pasteboard)
            return std::unexpected(std::string("no display"));
        // A view of the fixture's pasteboard, so the test can read it afterwards.
        struct Forward final : platform::Pasteboard {
            FakePasteboard& target;
            explicit Forward(FakePasteboard& t) : target(t) {}
            std::expected<void, std::string> set_text(std::string_view text) override { return target.set_text(text); }
        };
        // Ownership goes to the caller while writes land in the fixture's pasteboard, which as a
        // member outlives the dictation.
        return std::make_unique<Forward>(pasteboard);
    };
    // Capture starts here, so out and err hold only what the dictation prints, up to finish().
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
    test_env::CapturedOutput err(test_env::CapturedOutput::Stream::Stderr);
    // The paste the tests watch: osascript's stand-in logs each run with its time.
    auto result = audio::stop_recording_and_transcribe(recorder, models, app, source,
                                                       platform::macos::paste_text_with_applescript);
    Clock::time_point ended = Clock::now();
    return {std::move(result), out.finish(), err.finish(), ended};
}

std::vector<DictationTest::Call> DictationTest::paste_calls() const
{
    std::vector<Clock::time_point> times;
    std::istringstream lines(test_env::read_text(env.root() / "osascript.times"));
    // Each line is nanoseconds since the epoch, converted to the system clock's duration.
    for (long long ns; lines >> ns;)
        times.push_back(Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns))));
    std::vector<Call> pastes;
    auto calls = env.calls("osascript-log");
    // Stops at the shorter list; runs with other arguments are skipped but still use up their
    // time, which keeps the pairing by index.
    for (std::size_t i = 0; i < calls.size() && i < times.size(); ++i) {
        const auto& argv = calls[i]["argv"];
        if (argv.size() == 2 && argv[1] == platform::macos::paste_script())
            pastes.push_back({argv, times[i]});
    }
    return pastes;
}

std::optional<Clock::time_point> DictationTest::hidden_at()
{
    std::lock_guard lock(hides_mutex);
    if (hides.empty())
        return std::nullopt;
    // Only the first hide is reported.
    return hides.front();
}

std::vector<fs::path> DictationTest::lirra_audio_files() const
{
    std::vector<fs::path> files;
    // A missing folder gives an empty list instead of an iterator error.
    if (fs::exists(lirra_audio()))
        for (const auto& entry : fs::directory_iterator(lirra_audio()))
            files.push_back(entry.path().filename());
    return files;
}

std::vector<std::string> lines_with(const std::string& text, const std::vector<std::string>& parts)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string& part : parts) {
            // A line is taken once even when it matches several parts, and lines keep their order
            // in text.
            if (line.find(part) != std::string::npos) {
                found.push_back(line);
                break;
            }
        }
    }
    return found;
}

} // namespace dictation_test
