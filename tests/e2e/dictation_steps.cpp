// The set-up of the dictation run and its steps up to the cancelled
// dictation.
#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "e2e/real_dictation.h"

namespace e2e::dictation {

namespace {

using nlohmann::json;

// Every file in this run is read through test_env's helper.
std::string read_file(const fs::path& path) { return test_env::read_text(path); }

// The largest absolute sample of a 16-bit PCM WAV file (its header skipped).
int peak_of_wav(const fs::path& file)
{
    // Skips a fixed 44-byte header and reads little-endian sample pairs; an odd trailing byte is
    // ignored. Example: bytes 0x30 0xF8 make 0xF830, which is -2000 as int16, giving a peak of
    // 2000.
    std::string bytes = read_file(file);
    int peak = 0;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at])
                                                | (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
        // abs is taken in int, so -32768 gives 32768 without overflow.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

} // namespace

void RealDictation::SetUp()
{
    // The base SetUp runs first, so the environment and work folder exist before the artefacts
    // folder is made.
    AppRun::SetUp();
    // The output is also kept in the artefacts, whatever the outcome.
    std::error_code ignored;
    // Clears a previous run's artefacts; the error is ignored because the folder may not exist
    // yet.
    fs::remove_all(artefacts, ignored);
    fs::create_directories(artefacts);
}

void RealDictation::before_teardown()
{
    // mic is null when the session never started, so the log is printed only once it exists.
    if (HasFailure() && mic)
        std::cout << "---- PulseAudio log ----\n" << mic->log() << "---- end of PulseAudio log ----\n";
    // Reset here so the clipboard owner ends before the entry, the app and the session that
    // AppRun::TearDown resets afterwards.
    clipboard_owner.reset();
}

void RealDictation::prepare_model_and_speech()
{
    ASSERT_NO_FATAL_FAILURE(install_test_model(env.home(), model_name));
    ASSERT_NO_FATAL_FAILURE(make_speech(work, speech_text, speech));
}

// The session, in order: display, window manager, bus, microphone.
void RealDictation::start_desktop()
{
    // Times only start_session, that is, the display, window manager, bus and microphone.
    auto begun = Clock::now();
    ASSERT_NO_FATAL_FAILURE(start_session(true));
    std::cout << "display " << session.display().name() << ", bus and microphone ready after "
              << ms_between(begun, Clock::now()) << " ms\n";
}

void RealDictation::start_app_and_entry()
{
    // The screenshots below look for the sidebar's light tiles, which the
    // pages draw in the dark variant of the theme.
    app.emplace(std::vector<std::string>{LIRRA_APP}, session.app_env("/bin/bash", "Adwaita:dark"),
                artefacts / "lirra-output.txt");
    ASSERT_TRUE(app->started()) << "lirra could not be started";
    const auto app_started = Clock::now();
    for (const char* page :
         {"page loaded in main: lirra://localhost/", "page loaded in recorder: lirra://localhost/recorder",
          "page loaded in credits: lirra://localhost/credits"})
        ASSERT_TRUE(expect_line(page, 0, start_timeout));
    // Waits for this run loop line, so the key listener is running before the shortcut presses
    // that follow.
    ASSERT_TRUE(expect_line("Démarrage du run loop", 0, start_timeout)) << "the key listener did not start";
    std::cout << "lirra: pages loaded and key listener running after " << ms_between(app_started, Clock::now())
              << " ms\n";
    // The recorder must stay hidden until the first shortcut.
    ASSERT_TRUE(desktop->visible_windows("^Record$").empty()) << "the recorder window is shown before any shortcut";
    // The hidden Recorder page subscribes to the events once its scripts ran.
    std::this_thread::sleep_for(4s);
    ASSERT_NO_FATAL_FAILURE(start_paste_target(artefacts / "paste-target-output.txt"));
    EXPECT_EQ(mic->default_sink_muted(), false) << "the output is muted before any recording";
    // Later focus and key checks on the entry read only its lines after this mark, leaving out its
    // own start-up.
    target_mark = target->line_count();
}

void RealDictation::shortcut_starts_the_recording()
{
    // The mark is taken before the press, so the lines awaited below must come after it.
    mark = app->line_count();
    pressed = Clock::now();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    ASSERT_TRUE(wait_window("^Record$", true)) << "the recorder window did not appear";
    auto shown = Clock::now();
    ASSERT_TRUE(expect_line(recording_started, mark));
    // The recording's start time is the app line's own timestamp, not the moment expect_line
    // returned.
    auto started = app->line(*app->find_line(recording_started, mark)).time;
    std::cout << "step 1: recorder shown after " << ms_between(pressed, shown) << " ms, recording after "
              << ms_between(pressed, started) << " ms\n";
    EXPECT_EQ(sink_muted_becomes(true), true) << "the default sink was not muted during the recording";
    expect_focus_on_target("when the recorder was shown");
    // Exactly one WAV must exist at this point, named recording_ with eight digits, an underscore
    // and six digits.
    auto recordings = files_in(recordings_dir(), ".wav");
    ASSERT_EQ(recordings.size(), 1u) << "one recording file in " << recordings_dir();
    recording = *recordings.begin();
    EXPECT_TRUE(std::regex_match(recording.filename().string(), std::regex(R"(recording_\d{8}_\d{6}\.wav)")))
        << recording;
}

// The recorder's level lines move while the speech is heard.
void RealDictation::speech_reaches_the_recording()
{
    auto recorder_windows = desktop->visible_windows("^Record$");
    ASSERT_EQ(recorder_windows.size(), 1u);
    recorder_frame = desktop->window_geometry(recorder_windows.front());
    ASSERT_TRUE(recorder_frame) << "no geometry for the recorder window";
    // Plays the speech into the virtual microphone's "vmic" device, with paplay's output kept in a
    // log for the failure message.
    Child player({"paplay", "-d", "vmic", speech.string()},
                 {.env = mic->client_env(), .output_file = work / "paplay.log"});
    ASSERT_TRUE(player.started()) << "paplay could not be started";
    // The screenshot is timed to fall inside the speech, after the leading silence.
    std::this_thread::sleep_for(3500ms); // the leading silence and a second of speech
    const fs::path speaking_shot = artefacts / "recorder-while-speaking.png";
    EXPECT_TRUE(desktop->screenshot(speaking_shot));
    ASSERT_TRUE(player.wait_exit(60s)) << "paplay did not end";
    ASSERT_EQ(player.exit_status(), 0) << "paplay failed: " << read_file(work / "paplay.log");
    // Gives the captured audio time to reach the file before it is copied.
    std::this_thread::sleep_for(1s);
    // What was captured so far (the header is completed when the file is).
    fs::copy_file(recording, artefacts / "recording-while-running.wav", fs::copy_options::overwrite_existing);
    const int peak = peak_of_wav(artefacts / "recording-while-running.wav");
    std::cout << "step 2: speech played; recording holds " << fs::file_size(recording) << " bytes, peak " << peak
              << "\n";
    // A peak above 2000 shows the speech reached the file, not just near-silence.
    EXPECT_GT(peak, 2000) << "the speech did not reach the recording";
    if (auto speaking = load_image(speaking_shot)) {
        // The canvas fills the window's top 120 pixels.
        Rect canvas{recorder_frame->x, recorder_frame->y, recorder_frame->width, 120};
        // Counts the level lines' bluish pixels in the canvas strip of the window, using the
        // recorder's geometry taken above.
        std::size_t drawn = bluish_pixels(*speaking, canvas);
        std::cout << "  level animation: " << drawn << " pixels of its lines in " << speaking_shot.filename() << "\n";
        EXPECT_GT(drawn, 300u) << "no level animation in the recorder window while speech is heard: the "
                                  "Recorder page's own microphone capture did not open ("
                               << speaking_shot << ")";
    } else {
        ADD_FAILURE() << "cannot read " << speaking_shot;
    }
}

// The page stops, the text is transcribed, stored, put on the clipboard and
// pasted, and the recorder hides.
void RealDictation::second_press_transcribes_and_pastes()
{
    // The sink must still be muted just before the press that stops the recording.
    EXPECT_EQ(mic->default_sink_muted(), true) << "the default sink was not muted while speech was recorded";
    mark = app->line_count();
    pressed = Clock::now();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    // Each expect_line starts at the line the previous one found. This enforces the order stop,
    // stopped, transcribed, copied, pasted, hidden.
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
    // The text after the recording_stopped marker must be the path of the recording found in the
    // first step.
    EXPECT_EQ(stopped_text.substr(stopped_text.find(recording_stopped) + std::string(recording_stopped).size()),
              recording.string());
    EXPECT_EQ(sink_muted_becomes(false), false) << "the default sink is still muted after the recording";

    // `at` gives a line's timestamp; `row` prints a label padded to 41 columns, then the duration
    // between two times.
    auto at = [&](std::size_t index) { return app->line(index).time; };
    std::ostringstream timings;
    auto row = [&](const char* label, Clock::time_point from, Clock::time_point to) {
        timings << "  " << std::left << std::setw(41) << label << ms_between(from, to) << " ms\n";
    };
    row("second press -> stop command called", pressed, at(*stop_line));
    row("stop: 500 ms wait, restore, WAV check", at(*stop_line), at(*stopped_line));
    row("transcription (16 kHz copy, decoding)", at(*stopped_line), at(*transcribed_line));
    row("history record and clipboard", at(*transcribed_line), at(*copied_line));
    row("= second press -> text on the clipboard", pressed, at(*copied_line));
    row("paste (100 ms wait, XTEST Control+V)", at(*copied_line), at(*pasted_line));
    row("wait before hiding the recorder (500 ms)", at(*pasted_line), at(*hidden_line));
    row("= second press -> recorder hidden", pressed, at(*hidden_line));
    std::cout << timings.str();
    // Also written into the artefacts folder, so the timings survive a passing run.
    std::ofstream(artefacts / "timings.txt") << timings.str();
}

// One record of the dictation, its text on the clipboard and in the entry
// the user was typing in, which kept the focus.
void RealDictation::record_is_stored_copied_and_pasted()
{
    // Kept in the member so the cancel step can check that no record was added.
    records = files_in(history_dir(), ".json");
    ASSERT_EQ(records.size(), 1u) << "one history record in " << history_dir();
    record_file = *records.begin();
    json record = json::parse(read_file(record_file), nullptr, false);
    ASSERT_TRUE(record.is_object()) << read_file(record_file);
    EXPECT_EQ(record.value("model", ""), model_name);
    EXPECT_EQ(record.value("audio_path", ""), recording.string());
    // The record's id is its file's name without the extension.
    EXPECT_EQ(record.value("id", ""), record_file.stem().string());
    const auto unix_now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The timestamp must fall within the last 600 s; a missing one reads as 0 and fails.
    EXPECT_GE(record.value("timestamp", 0LL), unix_now - 600) << "the record's time is not now";
    EXPECT_LE(record.value("timestamp", 0LL), unix_now) << "the record's time is not now";
    text = record.value("text", "");
    EXPECT_FALSE(text.empty()) << "the transcription is empty";
    // A finished dictation deletes its recording, whereas the cancelled one in the next step is
    // kept.
    EXPECT_TRUE(wait_until(10s, [&] { return !fs::exists(recording); })) << "the recording was not deleted";
    auto on_clipboard = desktop->clipboard();
    ASSERT_TRUE(on_clipboard) << "the clipboard could not be read";
    EXPECT_EQ(*on_clipboard, text);

    EXPECT_TRUE(target->wait_for_text(text, 10s))
        << "the entry holds \"" << target->text() << "\" instead of the transcribed text";
    // Focus is checked again after the paste, as it was when the recorder appeared.
    expect_focus_on_target("during the dictation");
    const fs::path pasted_shot = artefacts / "paste-target-with-text.png";
    EXPECT_TRUE(desktop->screenshot(pasted_shot));
    std::cout << "step 3: transcribed text: \"" << text << "\"; the entry holds \"" << target->text() << "\" ("
              << pasted_shot.filename() << ")\n";
}

void RealDictation::escape_cancels_a_second_dictation()
{
    // Taken before the press, so recording_started must be a new line.
    mark = app->line_count();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    ASSERT_TRUE(wait_window("^Record$", true)) << "the recorder window did not appear for the second dictation";
    ASSERT_TRUE(expect_line(recording_started, mark));
    EXPECT_EQ(sink_muted_becomes(true), true) << "the default sink was not muted during the second recording";
    // Exactly one WAV here relies on the earlier step's recording having been deleted, so this
    // file is the new one.
    auto second_recordings = files_in(recordings_dir(), ".wav");
    ASSERT_EQ(second_recordings.size(), 1u) << "one recording file in " << recordings_dir();
    const fs::path cancelled = *second_recordings.begin();
    // Records for 2 s before Escape, so the cancelled file holds audio past its header.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(desktop->press("Escape"));
    ASSERT_TRUE(wait_window("^Record$", false)) << "Escape did not hide the recorder window";
    EXPECT_EQ(sink_muted_becomes(false), false) << "cancelling did not unmute the default sink";
    // Nothing else may follow: no stop command, no record.
    std::this_thread::sleep_for(3s);
    // Checked only after the 3 s wait, so a late stop command would still be seen.
    EXPECT_FALSE(app->find_line(stop_command_ran, mark)) << "a cancelled dictation was transcribed";
    // The set of records must equal the one taken in the record step.
    EXPECT_EQ(files_in(history_dir(), ".json"), records) << "a cancelled dictation added a record";
    ASSERT_TRUE(fs::exists(cancelled)) << "the cancelled recording is gone";
    // More than 44 bytes means audio beyond the header was written.
    EXPECT_GT(fs::file_size(cancelled), 44u) << "the cancelled recording is empty";
    std::cout << "step 4: cancelled; " << cancelled.filename() << " kept (" << fs::file_size(cancelled) << " bytes)\n";
}

// The entry had the focus throughout and saw neither the shortcut nor
// Escape: only the paste's Control+V.
void RealDictation::only_the_paste_reached_the_entry()
{
    expect_focus_on_target("after the cancelled dictation");
    // An empty list means the entry neither lost nor regained the focus since target_mark.
    EXPECT_EQ(target->focus_changes(target_mark), std::vector<bool>{}) << "the text entry lost the focus";
    const std::vector<std::string> pressed_keys = pressed_in_entry(*target, target_mark);
    EXPECT_EQ(std::count(pressed_keys.begin(), pressed_keys.end(), "space with Control"), 0)
        << "the shortcut reached the focused window";
    EXPECT_EQ(std::count(pressed_keys.begin(), pressed_keys.end(), "Escape"), 0) << "Escape reached the focused window";
    // Exactly one Control+V: the paste itself, with no repeat.
    EXPECT_EQ(std::count(pressed_keys.begin(), pressed_keys.end(), "v with Control"), 1) << "one paste";
    std::ostringstream seen;
    for (const std::string& key : pressed_keys)
        seen << " [" << key << "]";
    std::cout << "  keys pressed in the text entry:" << seen.str() << "\n";
}

} // namespace e2e::dictation
