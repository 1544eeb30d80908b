/*
 * Runs the shared steps of a paste test against a real desktop: start_desktop installs the
 * generated model, writes the speech file and starts the session, start_app launches lirra in a
 * chosen theme and waits for its pages and key listener, and start_paste_target opens the focused
 * entry. A dictation is then start_dictation, speak and stop_until_pasted, in that order, each
 * reading the app's log only from a line index taken before its key press. Screenshots and logs go
 * to a folder named after the running test, emptied in SetUp. stored_text and the xprop and
 * xmodmap helpers read back what the app stored and what the X server holds.
 */
#include "e2e/paste_session.h"

#include <iostream>

#include <nlohmann/json.hpp>

#include "e2e/run_steps.h"

namespace e2e {

namespace {

const std::string model_name = "Small";
const std::string speech_text = "Hello from the virtual microphone. This is a dictation test.";

constexpr auto start_timeout = 120s;

std::string read_file(const fs::path& path) { return test_env::read_text(path); }

} // namespace

fs::path PasteSession::artefacts() const
{
    // Keying the folder on the test's name keeps each test's screenshots and logs apart.
    return fs::path(LIRRA_E2E_PASTE_ARTEFACTS) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

void PasteSession::SetUp()
{
    AppRun::SetUp();
    // The error_code form means a folder that does not exist yet is no failure; the previous run's
    // files are removed before the test writes new ones.
    std::error_code ignored;
    fs::remove_all(artefacts(), ignored);
    fs::create_directories(artefacts());
}

void PasteSession::start_desktop()
{
    // The model and the speech file are made before the session starts.
    ASSERT_NO_FATAL_FAILURE(install_test_model(env.home(), model_name));
    ASSERT_NO_FATAL_FAILURE(make_speech(work, speech_text, speech));
    ASSERT_NO_FATAL_FAILURE(start_session(true));
}

void PasteSession::start_app(Theme theme)
{
    // The theme only chooses the GTK theme name passed in the app's environment.
    app.emplace(std::vector<std::string>{LIRRA_APP},
                session.app_env("/bin/bash", theme == Theme::dark ? "Adwaita:dark" : "Adwaita"),
                artefacts() / "lirra-output.txt");
    ASSERT_TRUE(app->started()) << "lirra could not be started";
    ASSERT_TRUE(expect_line("page loaded in recorder: lirra://localhost/recorder", 0, start_timeout));
    ASSERT_TRUE(expect_line("Démarrage du run loop", 0, start_timeout)) << "the key listener did not start";
    // The hidden Recorder page subscribes to the events once its scripts ran.
    std::this_thread::sleep_for(4s);
}

void PasteSession::start_paste_target() { AppRun::start_paste_target(artefacts() / "paste-target-output.txt"); }

std::optional<std::string> PasteSession::start_dictation(const std::string& keys)
{
    // Taken before the press, so log lines from before this dictation cannot satisfy the wait.
    const std::size_t mark = app->line_count();
    EXPECT_TRUE(desktop->press(keys));
    if (!wait_window("^Record$", true)) {
        ADD_FAILURE() << "the recorder window did not appear";
        return std::nullopt;
    }
    if (!expect_line(recording_started, mark))
        return std::nullopt;
    auto windows = desktop->visible_windows("^Record$");
    // Zero or several recorder windows both fail, because the caller needs one id.
    if (windows.size() != 1) {
        ADD_FAILURE() << windows.size() << " recorder windows";
        return std::nullopt;
    }
    return windows.front();
}

void PasteSession::speak(const std::optional<fs::path>& shot)
{
    // Plays into the virtual microphone's "vmic" device, using the microphone's client
    // environment.
    Child player({"paplay", "-d", "vmic", speech.string()},
                 {.env = mic->client_env(), .output_file = work / "paplay.log"});
    ASSERT_TRUE(player.started()) << "paplay could not be started";
    if (shot) {
        std::this_thread::sleep_for(3500ms); // the leading silence and a second of speech
        EXPECT_TRUE(desktop->screenshot(*shot));
    }
    ASSERT_TRUE(player.wait_exit(60s)) << "paplay did not end";
    ASSERT_EQ(player.exit_status(), 0) << "paplay failed: " << read_file(work / "paplay.log");
    // The recording goes on for one more second after the speech ends before the next step runs.
    std::this_thread::sleep_for(1s);
}

void PasteSession::move_recorder_over_entry(const std::string& recorder)
{
    auto entry = desktop->window_geometry(target_window);
    ASSERT_TRUE(entry) << "no geometry for the text entry";
    // Puts the recorder 200 px right of the entry's left edge and 60 px above its top, e.g. an
    // entry at 100,300 puts it at 300,240.
    auto moved = desktop->xdotool(
        {"windowmove", "--sync", recorder, std::to_string(entry->x + 200), std::to_string(entry->y - 60)});
    ASSERT_TRUE(moved.ok()) << "xdotool windowmove " << moved.describe();
}

void PasteSession::stop_until_pasted(const std::string& keys, const std::string& what)
{
    const std::size_t mark = app->line_count();
    ASSERT_TRUE(desktop->press(keys));
    // Each wait starts at the line the previous one found, so the transcription, the paste and the
    // hidden recorder must be logged in that order.
    auto transcribed = expect_line(transcription_done, mark, transcription_timeout);
    ASSERT_TRUE(transcribed);
    auto pasted = expect_line(text_pasted, *transcribed);
    ASSERT_TRUE(pasted);
    ASSERT_TRUE(expect_line(recorder_hidden, *pasted));
    print_paste_time(what, *transcribed, *pasted);
    pasted_text = stored_text();
    ASSERT_FALSE(pasted_text.empty()) << "no transcription in the history";
    EXPECT_TRUE(target->wait_for_text(pasted_text, 10s))
        << "the entry holds \"" << target->text() << "\" instead of \"" << pasted_text << "\"";
}

std::string PasteSession::stored_text() const
{
    const fs::path folder = env.home() / ".whisper" / "transcriptions";
    std::error_code error;
    // If the folder is missing, the iterator reports an error, the loop does not run and the
    // result is empty. When there are several records, the directory order decides which one is
    // returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Parsing without exceptions turns a file that is not JSON into a value that the is_object
        // check skips.
        auto record = nlohmann::json::parse(read_file(it->path()), nullptr, false);
        if (record.is_object())
            return record.value("text", "");
    }
    return {};
}

std::string PasteSession::xprop(const std::string& window, const std::vector<std::string>& properties) const
{
    std::vector<std::string> argv{"xprop", "-id", window};
    argv.insert(argv.end(), properties.begin(), properties.end());
    auto read = run_tool(argv, desktop->display_env(), 20s);
    // A failure comes back as text rather than nothing, so the caller's messages print it.
    return read.ok() ? read.out : "xprop failed: " + read.describe();
}

std::optional<std::string> PasteSession::xmodmap(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"xmodmap"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = run_tool(argv, desktop->display_env(), 20s);
    if (!run.ok())
        return std::nullopt;
    return run.out;
}

std::optional<std::string> PasteSession::keymap() const
{
    auto keys = xmodmap({"-pke"});
    auto modifiers = xmodmap({"-pm"});
    if (!keys || !modifiers)
        return std::nullopt;
    // Joining the two outputs means a before-and-after comparison covers both the key symbols and
    // the modifier map.
    return *keys + *modifiers;
}

void PasteSession::print_paste_time(const std::string& what, std::size_t from, std::size_t pasted) const
{
    auto copied = app->find_line(text_copied, from);
    if (!copied)
        return;
    // E.g. the copy logged at 10.000 s and the paste at 10.180 s print 180 ms.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(app->line(pasted).time - app->line(*copied).time);
    std::cout << "paste with " << what << ": " << took.count() << " ms (its 100 ms wait included)\n";
}

std::vector<std::string> PasteSession::pressed_in_entry(std::size_t from) const
{
    return e2e::pressed_in_entry(*target, from);
}

} // namespace e2e
