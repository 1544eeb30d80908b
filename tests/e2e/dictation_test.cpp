// Dictation end to end in the real app: a dictation from the shortcut to the
// text pasted into the window the user is typing in, a dictation cancelled
// with Escape, and the History page of the main window opened from the tray
// menu. Everything runs for real, with no stand-in program: a virtual X
// display with a window manager, a session bus, PulseAudio with a virtual microphone fed by
// espeak-ng, a text-entry window that holds the focus, the `lirra`
// executable with its web views, key listener and speech engine (a generated
// random-weight model, so the text is deterministic nonsense).

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/desktop.h"
#include "e2e/paste_target.h"
#include "e2e/session.h"
#include "models/model_manager.h"
#include "models/model_paths.h"
#include "models/state_file.h"
#include "support/test_env.h"

namespace {

using namespace e2e;
using nlohmann::json;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

const fs::path artefacts = LIRRA_E2E_ARTEFACTS;
const std::string model_name = "Small";
const std::string speech_text = "Hello from the virtual microphone. This is a dictation test.";

// The app's diagnostics that mark the steps of a dictation.
constexpr const char* recording_started = "Stream playback started successfully";
constexpr const char* stop_command_ran = "Stopping recording and starting transcription...";
constexpr const char* recording_stopped = "Recording stopped successfully: ";
constexpr const char* transcription_done = "Transcription successful!";
constexpr const char* text_copied = "Text copied to clipboard successfully";
constexpr const char* text_pasted = "Text pasted successfully";
constexpr const char* recorder_hidden = "Hiding recorder window";

// Time-outs per step: generous for a loaded machine, bounded all the same.
constexpr auto start_timeout = 120s;
constexpr auto window_timeout = 30s;
constexpr auto line_timeout = 30s;
constexpr auto transcription_timeout = 180s;

template <class Ready>
bool wait_until(std::chrono::milliseconds timeout, Ready ready)
{
    const auto deadline = Clock::now() + timeout;
    while (!ready()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

long long ms_between(Clock::time_point from, Clock::time_point to)
{
    return duration_cast<milliseconds>(to - from).count();
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<fs::path> files_in(const fs::path& folder, const std::string& extension)
{
    std::set<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == extension)
            out.insert(it->path());
    return out;
}

// The largest absolute sample of a 16-bit PCM WAV file (its header skipped).
int peak_of_wav(const fs::path& file)
{
    std::string bytes = read_file(file);
    int peak = 0;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at])
                                                | (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// A record's card on the History page: a filled surface at least 300 by 50
// pixels, of the most frequent colour of the page besides its background.
struct Card {
    Rect box;
    std::uint32_t colour = 0;
    std::uint32_t background = 0;
};

std::optional<Card> find_card(const Image& page, const Rect& content)
{
    Card card;
    card.background = dominant_colour(page, content);
    card.colour = dominant_colour(page, content, card.background);
    auto box = bounding_box_of(page, content, card.colour);
    if (!box || box->width < 300 || box->height < 50)
        return std::nullopt;
    // Text of one colour spread over the page is no surface.
    if (pixels_of_colour(page, *box, card.colour) < std::size_t(box->width) * box->height * 7 / 10)
        return std::nullopt;
    card.box = *box;
    return card;
}

class RealDictation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A pipe to a child that has gone must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        adopt_orphans();
        std::error_code ignored;
        fs::remove_all(artefacts, ignored);
        fs::create_directories(artefacts);
        work = env.root() / "session";
        fs::create_directories(work);
    }

    void TearDown() override
    {
        // The output is also kept in the artefacts, whatever the outcome.
        if (app && HasFailure())
            std::cout << "---- lirra output ----\n" << app->output() << "---- end of lirra output ----\n";
        if (HasFailure() && mic)
            std::cout << "---- PulseAudio log ----\n" << mic->log() << "---- end of PulseAudio log ----\n";
        // Ended in the reverse order of their start.
        clipboard_owner.reset();
        if (target && HasFailure())
            std::cout << "---- paste target output ----\n" << target->output() << "---- end ----\n";
        target.reset();
        app.reset();
        mic.reset();
        bus.reset();
        window_manager.reset();
        display.reset();
        for (const auto& process : end_leftover_processes())
            std::cout << "ended a leftover process: " << process << "\n";
    }

    fs::path recordings_dir() const { return env.tmp() / "lirra_audio"; }
    fs::path history_dir() const { return env.home() / ".whisper" / "transcriptions"; }

    // The generated model, registered as the active one in the registry's state file.
    void install_model()
    {
        const fs::path file = models::models_dir_for(env.home()) / model_name / (model_name + ".bin");
        fs::create_directories(file.parent_path());
        auto made = run_tool({LIRRA_MAKE_TEST_MODEL, file.string()}, {}, 120s);
        ASSERT_TRUE(made.ok()) << "lirra-make-test-model " << made.describe();
        models::LocalModelManager registry;
        registry.models_dir = models::models_dir_for(env.home()).string();
        registry.installed_models.push_back({
            .name = model_name,
            .path = file.string(),
            .model_type = "bin",
            .size_mb = static_cast<std::uint32_t>(fs::file_size(file) / (1024 * 1024)),
            .vocabulary_path = std::nullopt,
            .config_path = std::nullopt,
        });
        registry.active_model = model_name;
        auto saved = models::save_state_to(models::config_path_for(env.home()), registry);
        ASSERT_TRUE(saved.has_value()) << saved.error();
    }

    // Speech with two seconds of silence first: the first capture buffers
    // arrive a while after the stream has started.
    void make_speech()
    {
        const fs::path raw = work / "speech-raw.wav";
        auto spoken = run_tool({"espeak-ng", "-w", raw.string(), speech_text}, {}, 60s);
        ASSERT_TRUE(spoken.ok()) << "espeak-ng " << spoken.describe();
        speech = work / "speech.wav";
        auto padded = run_tool({"sox", raw.string(), speech.string(), "pad", "2", "0.5"}, {}, 60s);
        ASSERT_TRUE(padded.ok()) << "sox " << padded.describe();
    }

    // The default sink's mute state, once it is `muted` (or the time is up).
    std::optional<bool> sink_muted_becomes(bool muted, std::chrono::milliseconds timeout = 10s)
    {
        std::optional<bool> state;
        wait_until(timeout, [&] { return (state = mic->default_sink_muted()) == muted; });
        return state;
    }

    // The text-entry window, shown and given the keyboard focus as a user's
    // click gives it.
    void start_paste_target()
    {
        EnvChanges changes = desktop->display_env();
        changes.merge(desktop->bus_env());
        changes["GDK_BACKEND"] = "x11";
        changes["NO_AT_BRIDGE"] = "1";
        target.emplace(changes, artefacts / "paste-target-output.txt");
        ASSERT_TRUE(target->started()) << "the text-entry program could not be started";
        auto window = target->wait_window(window_timeout);
        ASSERT_TRUE(window) << "the text-entry window was not shown";
        target_window = *window;
        ASSERT_TRUE(desktop->focus(target_window));
        ASSERT_TRUE(wait_until(10s, [&] { return desktop->focused_window() == target_window; }))
            << "the text-entry window did not get the focus";
    }

    void expect_focus_on_target(const char* when)
    {
        EXPECT_EQ(desktop->focused_window(), target_window) << "the keyboard focus left the text entry " << when;
    }

    void start_app()
    {
        EnvChanges changes = mic->client_env();
        changes.merge(desktop->display_env());
        changes.merge(desktop->bus_env());
        changes["SHELL"] = "/bin/bash";
        changes["XDG_RUNTIME_DIR"] = std::nullopt;
        changes["WAYLAND_DISPLAY"] = std::nullopt;
        changes["GDK_BACKEND"] = "x11";
        // Page loads are debug lines of the shell's own log domain.
        changes["G_MESSAGES_DEBUG"] = "lirra";
        changes["NO_AT_BRIDGE"] = "1";
        // The virtual display has no GPU buffers to share.
        changes["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
        // The screenshots below look for the sidebar's light tiles, which the
        // pages draw in the dark variant of the theme.
        changes["GTK_THEME"] = "Adwaita:dark";
        app.emplace(std::vector<std::string> {LIRRA_APP}, changes, artefacts / "lirra-output.txt");
        ASSERT_TRUE(app->started()) << "lirra could not be started";
    }

    // Waits for a line of the app's output from `from` on; the test fails
    // (with the output attached by TearDown) when it does not come.
    std::optional<std::size_t> expect_line(const std::string& text, std::size_t from,
                                           std::chrono::milliseconds timeout = line_timeout)
    {
        auto found = app->wait_for_line(text, from, timeout);
        if (!found)
            ADD_FAILURE() << "no line \"" << text << "\" from lirra within " << timeout.count() << " ms"
                          << (app->running() ? "" : " (lirra has ended)");
        return found;
    }

    // Screenshots into `file` until one satisfies `wanted` or the time is up;
    // the last one taken.
    std::optional<Image> shoot_until(const fs::path& file, const std::function<bool(const Image&)>& wanted,
                                     std::chrono::milliseconds timeout = 30s)
    {
        std::optional<Image> last;
        wait_until(timeout, [&] {
            if (!desktop->screenshot(file))
                return false;
            last = load_image(file);
            return last && wanted(*last);
        });
        return last;
    }

    bool wait_window(const std::string& title, bool visible, std::chrono::milliseconds timeout = window_timeout)
    {
        return wait_until(timeout, [&] { return desktop->visible_windows(title).empty() != visible; });
    }

    test_env::TempEnvironment env;
    fs::path work;
    fs::path speech;
    std::optional<VirtualDisplay> display;
    std::optional<WindowManager> window_manager;
    std::optional<SessionBus> bus;
    std::optional<VirtualMicrophone> mic;
    std::optional<Desktop> desktop;
    std::optional<AppProcess> app;
    std::optional<PasteTarget> target;
    std::string target_window;
    std::optional<Child> clipboard_owner;
};

TEST_F(RealDictation, DictationFromTheShortcutIntoTheFocusedEntryThenCancelThenHistory)
{
    ASSERT_NO_FATAL_FAILURE(install_model());
    ASSERT_NO_FATAL_FAILURE(make_speech());

    // The session, in order: display, window manager, bus, microphone, app.
    auto begun = Clock::now();
    display.emplace(test_env::DisplayOptions {.log_file = work / "xvfb.log"});
    ASSERT_TRUE(display->ready()) << display->failure();
    window_manager.emplace(EnvChanges {{"DISPLAY", display->name()}, {"HOME", env.home().string()}},
                           work / "openbox.log");
    ASSERT_TRUE(window_manager->ready()) << window_manager->failure();
    bus.emplace(work, EnvChanges {{"DISPLAY", display->name()}});
    ASSERT_TRUE(bus->ready()) << bus->failure();
    desktop.emplace(display->name(), bus->address());
    mic.emplace(env.home());
    ASSERT_TRUE(mic->ready()) << mic->failure();
    std::cout << "display " << display->name() << ", bus and microphone ready after "
              << ms_between(begun, Clock::now()) << " ms\n";

    ASSERT_NO_FATAL_FAILURE(start_app());
    const auto app_started = Clock::now();
    for (const char* page : {"page loaded in main: lirra://localhost/", "page loaded in recorder: lirra://localhost/recorder",
                             "page loaded in credits: lirra://localhost/credits"})
        ASSERT_TRUE(expect_line(page, 0, start_timeout));
    ASSERT_TRUE(expect_line("Démarrage du run loop", 0, start_timeout)) << "the key listener did not start";
    std::cout << "lirra: pages loaded and key listener running after " << ms_between(app_started, Clock::now())
              << " ms\n";
    ASSERT_TRUE(desktop->visible_windows("^Record$").empty()) << "the recorder window is shown before any shortcut";
    // The hidden Recorder page subscribes to the events once its scripts ran.
    std::this_thread::sleep_for(4s);
    ASSERT_NO_FATAL_FAILURE(start_paste_target());
    EXPECT_EQ(mic->default_sink_muted(), false) << "the output is muted before any recording";
    const std::size_t target_mark = target->line_count();

    // 1. The shortcut shows the recorder and starts the recording.
    std::size_t mark = app->line_count();
    auto pressed = Clock::now();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    ASSERT_TRUE(wait_window("^Record$", true)) << "the recorder window did not appear";
    auto shown = Clock::now();
    ASSERT_TRUE(expect_line(recording_started, mark));
    auto started = app->line(*app->find_line(recording_started, mark)).time;
    std::cout << "step 1: recorder shown after " << ms_between(pressed, shown) << " ms, recording after "
              << ms_between(pressed, started) << " ms\n";
    EXPECT_EQ(sink_muted_becomes(true), true) << "the default sink was not muted during the recording";
    expect_focus_on_target("when the recorder was shown");
    auto recordings = files_in(recordings_dir(), ".wav");
    ASSERT_EQ(recordings.size(), 1u) << "one recording file in " << recordings_dir();
    const fs::path recording = *recordings.begin();
    EXPECT_TRUE(std::regex_match(recording.filename().string(), std::regex(R"(recording_\d{8}_\d{6}\.wav)")))
        << recording;

    // 2. Speech into the virtual microphone; the recorder's level lines move
    // while it is heard.
    auto recorder_windows = desktop->visible_windows("^Record$");
    ASSERT_EQ(recorder_windows.size(), 1u);
    auto recorder_frame = desktop->window_geometry(recorder_windows.front());
    ASSERT_TRUE(recorder_frame) << "no geometry for the recorder window";
    Child player({"paplay", "-d", "vmic", speech.string()}, {.env = mic->client_env(), .output_file = work / "paplay.log"});
    ASSERT_TRUE(player.started()) << "paplay could not be started";
    std::this_thread::sleep_for(3500ms); // the leading silence and a second of speech
    const fs::path speaking_shot = artefacts / "recorder-while-speaking.png";
    EXPECT_TRUE(desktop->screenshot(speaking_shot));
    ASSERT_TRUE(player.wait_exit(60s)) << "paplay did not end";
    ASSERT_EQ(player.exit_status(), 0) << "paplay failed: " << read_file(work / "paplay.log");
    std::this_thread::sleep_for(1s);
    // What was captured so far (the header is completed when the file is).
    fs::copy_file(recording, artefacts / "recording-while-running.wav", fs::copy_options::overwrite_existing);
    const int peak = peak_of_wav(artefacts / "recording-while-running.wav");
    std::cout << "step 2: speech played; recording holds " << fs::file_size(recording) << " bytes, peak " << peak
              << "\n";
    EXPECT_GT(peak, 2000) << "the speech did not reach the recording";
    if (auto speaking = load_image(speaking_shot)) {
        // The canvas fills the window's top 120 pixels.
        Rect canvas {recorder_frame->x, recorder_frame->y, recorder_frame->width, 120};
        std::size_t drawn = bluish_pixels(*speaking, canvas);
        std::cout << "  level animation: " << drawn << " pixels of its lines in " << speaking_shot.filename() << "\n";
        EXPECT_GT(drawn, 300u) << "no level animation in the recorder window while speech is heard: the "
                                  "Recorder page's own microphone capture did not open (" << speaking_shot << ")";
    } else {
        ADD_FAILURE() << "cannot read " << speaking_shot;
    }

    // 3. The shortcut again: the page stops, the text is transcribed, stored,
    // put on the clipboard and pasted, and the recorder hides.
    EXPECT_EQ(mic->default_sink_muted(), true) << "the default sink was not muted while speech was recorded";
    mark = app->line_count();
    pressed = Clock::now();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    auto stop_line = expect_line(stop_command_ran, mark);
    ASSERT_TRUE(stop_line) << "the Recorder page did not call stop_recording_and_transcribe";
    auto stopped_line = expect_line(recording_stopped, *stop_line);
    ASSERT_TRUE(stopped_line);
    auto transcribed_line = expect_line(transcription_done, *stopped_line, transcription_timeout);
    ASSERT_TRUE(transcribed_line);
    auto copied_line = expect_line(text_copied, *transcribed_line);
    ASSERT_TRUE(copied_line);
    auto pasted_line = expect_line(text_pasted, *copied_line);
    ASSERT_TRUE(pasted_line);
    auto hidden_line = expect_line(recorder_hidden, *pasted_line);
    ASSERT_TRUE(hidden_line);
    ASSERT_TRUE(wait_window("^Record$", false)) << "the recorder window stayed shown";

    const std::string stopped_text = app->line(*stopped_line).text;
    EXPECT_EQ(stopped_text.substr(stopped_text.find(recording_stopped) + std::string(recording_stopped).size()),
              recording.string());
    EXPECT_EQ(sink_muted_becomes(false), false) << "the default sink is still muted after the recording";

    auto records = files_in(history_dir(), ".json");
    ASSERT_EQ(records.size(), 1u) << "one history record in " << history_dir();
    const fs::path record_file = *records.begin();
    json record = json::parse(read_file(record_file), nullptr, false);
    ASSERT_TRUE(record.is_object()) << read_file(record_file);
    EXPECT_EQ(record.value("model", ""), model_name);
    EXPECT_EQ(record.value("audio_path", ""), recording.string());
    EXPECT_EQ(record.value("id", ""), record_file.stem().string());
    const auto unix_now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(record.value("timestamp", 0LL), unix_now - 600) << "the record's time is not now";
    EXPECT_LE(record.value("timestamp", 0LL), unix_now) << "the record's time is not now";
    const std::string text = record.value("text", "");
    EXPECT_FALSE(text.empty()) << "the transcription is empty";
    EXPECT_TRUE(wait_until(10s, [&] { return !fs::exists(recording); })) << "the recording was not deleted";
    auto on_clipboard = desktop->clipboard();
    ASSERT_TRUE(on_clipboard) << "the clipboard could not be read";
    EXPECT_EQ(*on_clipboard, text);

    // The text is in the entry the user was typing in, which kept the focus.
    EXPECT_TRUE(target->wait_for_text(text, 10s))
        << "the entry holds \"" << target->text() << "\" instead of the transcribed text";
    expect_focus_on_target("during the dictation");
    const fs::path pasted_shot = artefacts / "paste-target-with-text.png";
    EXPECT_TRUE(desktop->screenshot(pasted_shot));
    std::cout << "step 3: the entry holds \"" << target->text() << "\" (" << pasted_shot.filename() << ")\n";

    auto at = [&](std::size_t index) { return app->line(index).time; };
    std::ostringstream timings;
    auto row = [&](const char* label, Clock::time_point from, Clock::time_point to) {
        timings << "  " << std::left << std::setw(41) << label << ms_between(from, to) << " ms\n";
    };
    timings << "step 3: transcribed text: \"" << text << "\"\n";
    row("second press -> stop command called", pressed, at(*stop_line));
    row("stop: 500 ms wait, restore, WAV check", at(*stop_line), at(*stopped_line));
    row("transcription (16 kHz copy, decoding)", at(*stopped_line), at(*transcribed_line));
    row("history record and clipboard", at(*transcribed_line), at(*copied_line));
    row("= second press -> text on the clipboard", pressed, at(*copied_line));
    row("paste (100 ms wait, XTEST Control+V)", at(*copied_line), at(*pasted_line));
    row("wait before hiding the recorder (500 ms)", at(*pasted_line), at(*hidden_line));
    row("= second press -> recorder hidden", pressed, at(*hidden_line));
    std::cout << timings.str();
    std::ofstream(artefacts / "timings.txt") << timings.str();

    // 4. A second dictation, cancelled with Escape.
    mark = app->line_count();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    ASSERT_TRUE(wait_window("^Record$", true)) << "the recorder window did not appear for the second dictation";
    ASSERT_TRUE(expect_line(recording_started, mark));
    EXPECT_EQ(sink_muted_becomes(true), true) << "the default sink was not muted during the second recording";
    auto second_recordings = files_in(recordings_dir(), ".wav");
    ASSERT_EQ(second_recordings.size(), 1u) << "one recording file in " << recordings_dir();
    const fs::path cancelled = *second_recordings.begin();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(desktop->press("Escape"));
    ASSERT_TRUE(wait_window("^Record$", false)) << "Escape did not hide the recorder window";
    EXPECT_EQ(sink_muted_becomes(false), false) << "cancelling did not unmute the default sink";
    // Nothing else may follow: no stop command, no record.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(app->find_line(stop_command_ran, mark)) << "a cancelled dictation was transcribed";
    EXPECT_EQ(files_in(history_dir(), ".json"), records) << "a cancelled dictation added a record";
    ASSERT_TRUE(fs::exists(cancelled)) << "the cancelled recording is gone";
    EXPECT_GT(fs::file_size(cancelled), 44u) << "the cancelled recording is empty";
    std::cout << "step 4: cancelled; " << cancelled.filename() << " kept (" << fs::file_size(cancelled)
              << " bytes)\n";

    // The entry had the focus throughout and saw neither the shortcut nor
    // Escape: only the paste's Control+V.
    expect_focus_on_target("after the cancelled dictation");
    EXPECT_EQ(target->focus_changes(target_mark), std::vector<bool> {}) << "the text entry lost the focus";
    std::vector<std::string> pressed_keys;
    for (const KeyEvent& key : target->keys(target_mark))
        if (key.press)
            pressed_keys.push_back(key.key + (key.state & 4u ? " with Control" : ""));
    EXPECT_EQ(std::count(pressed_keys.begin(), pressed_keys.end(), "space with Control"), 0)
        << "the shortcut reached the focused window";
    EXPECT_EQ(std::count(pressed_keys.begin(), pressed_keys.end(), "Escape"), 0) << "Escape reached the focused window";
    EXPECT_EQ(std::count(pressed_keys.begin(), pressed_keys.end(), "v with Control"), 1) << "one paste";
    std::ostringstream seen;
    for (const std::string& key : pressed_keys)
        seen << " [" << key << "]";
    std::cout << "  keys pressed in the text entry:" << seen.str() << "\n";

    // 5. The main window from the tray menu, then History as a user goes there.
    mark = app->line_count();
    auto chosen = desktop->choose_tray_item("Configuration");
    ASSERT_TRUE(chosen.ok()) << "the tray menu's Configuration item: " << chosen.describe();
    ASSERT_TRUE(wait_window("^Lirra$", true)) << "the main window did not appear";
    ASSERT_TRUE(expect_line("page loaded in main: lirra://localhost/configuration", mark, 60s));
    auto main_windows = desktop->visible_windows("^Lirra$");
    ASSERT_EQ(main_windows.size(), 1u);
    auto frame = desktop->window_geometry(main_windows.front());
    ASSERT_TRUE(frame) << "no geometry for the main window";
    // The sidebar's links carry light icon tiles, one per page, in the order
    // Models, Audio file, History, Configuration.
    const Rect sidebar {frame->x + 10, frame->y + 35, 110, frame->height / 2};
    const fs::path configuration_shot = artefacts / "main-configuration.png";
    auto configuration = shoot_until(configuration_shot, [&](const Image& shot) {
        return bright_blocks(shot, sidebar, 10, 20).size() >= 4;
    });
    ASSERT_TRUE(configuration) << "no screenshot in " << configuration_shot;
    auto tiles = bright_blocks(*configuration, sidebar, 10, 20);
    ASSERT_GE(tiles.size(), 4u) << "the sidebar's link tiles are not where expected in " << configuration_shot;
    const Rect history_tile = tiles[2];
    ASSERT_TRUE(desktop->click(history_tile.x + history_tile.width / 2, history_tile.y + history_tile.height / 2));

    // The History page lists the record as a card.
    const Rect content {frame->x + 205, frame->y + 40, frame->width - 230, frame->height - 50};
    const fs::path history_shot = artefacts / "main-history.png";
    auto history = shoot_until(history_shot, [&](const Image& shot) {
        return find_card(shot, content) && pixels_differing(*configuration, shot, content) > 10000;
    });
    ASSERT_TRUE(history) << "no screenshot in " << history_shot;
    auto found_card = find_card(*history, content);
    std::cout << "step 5: main window " << frame->width << "x" << frame->height << " at " << frame->x << ","
              << frame->y << "; History tile at " << history_tile.x << "," << history_tile.y << "\n";
    ASSERT_TRUE(found_card) << "no record card on the History page (" << history_shot << ")";
    const Rect card = found_card->box;
    std::cout << "  card " << colour_text(found_card->colour) << " on " << colour_text(found_card->background) << ", "
              << card.width << "x" << card.height << " at " << card.x << "," << card.y << "\n";
    EXPECT_GT(pixels_differing(*configuration, *history, content), 10000u) << "the page did not change to History";

    // The card's Copy button puts the record's text on the clipboard, which
    // first holds something else.
    clipboard_owner.emplace(std::vector<std::string> {"xclip", "-quiet", "-i", "-selection", "clipboard"},
                            Child::Options {.env = desktop->display_env(),
                                            .output_file = work / "xclip.log",
                                            .pipe_input = true});
    ASSERT_TRUE(clipboard_owner->write_input("not the record"));
    clipboard_owner->close_input();
    ASSERT_TRUE(wait_until(10s, [&] { return desktop->clipboard() == "not the record"; }))
        << "the clipboard could not be set by xclip";
    const int buttons_y = card.y + 24;
    ASSERT_TRUE(desktop->click(card.x + card.width - 68, buttons_y));
    EXPECT_TRUE(wait_until(10s, [&] { return desktop->clipboard() == text; }))
        << "the card's Copy button did not copy the record's text; the clipboard holds \""
        << desktop->clipboard().value_or("(unreadable)") << "\"";

    // Its Delete button removes the record; the page then shows no card.
    ASSERT_TRUE(desktop->click(card.x + card.width - 32, buttons_y));
    EXPECT_TRUE(wait_until(10s, [&] { return !fs::exists(record_file); }))
        << "the card's Delete button did not delete " << record_file;
    const fs::path empty_shot = artefacts / "main-history-empty.png";
    auto empty = shoot_until(empty_shot, [&](const Image& shot) { return !find_card(shot, content); });
    ASSERT_TRUE(empty) << "no screenshot in " << empty_shot;
    const std::size_t changed = pixels_differing(*history, *empty, card);
    std::cout << "  after Delete: " << changed << " of the card's " << card.width * card.height
              << " pixels changed\n";
    EXPECT_FALSE(find_card(*empty, content)) << "the card is still shown (" << empty_shot << ")";
    EXPECT_GT(changed, static_cast<std::size_t>(card.width * card.height / 2)) << "the card is still shown";

    // Quit from the tray ends the app with status 0.
    auto quit = desktop->choose_tray_item("Quit");
    (void)quit; // the app may end before it answers
    EXPECT_EQ(app->wait_exit(20s), 0) << "Quit did not end the app with status 0";
}

} // namespace
