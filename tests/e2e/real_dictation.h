#pragma once
// The real app's dictation run, in steps: a dictation from the shortcut to
// the text pasted into the window the user is typing in, a dictation
// cancelled with Escape, and the History page opened from the tray menu.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e/app_run.h"
#include "e2e/paste_target.h"
#include "e2e/run_steps.h"
#include "e2e/screen_image.h"
#include "e2e/session.h"
#include "support/test_env.h"

namespace e2e::dictation {

inline const fs::path artefacts = LIRRA_E2E_ARTEFACTS;
inline const std::string model_name = "Small";
inline const std::string speech_text = "Hello from the virtual microphone. This is a dictation test.";

// Time-outs per step: generous for a loaded machine, bounded all the same.
inline constexpr auto start_timeout = 120s;
inline constexpr auto line_timeout = 30s;
inline constexpr auto transcription_timeout = 180s;

template <class Ready>
bool wait_until(std::chrono::milliseconds timeout, Ready ready)
{
    return poll_until(timeout, ready, 100ms);
}

inline long long ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A record's card on the History page: a filled surface at least 300 by 50
// pixels, of the most frequent colour of the page besides its background.
struct Card {
    Rect box;
    std::uint32_t colour = 0;
    std::uint32_t background = 0;
};

std::optional<Card> find_card(const Image& page, const Rect& content);

class RealDictation : public AppRun {
protected:
    void SetUp() override;
    void before_teardown() override;

    // Runs one step of the run; the failures in it say which step it was.
    void step(const char* name, void (RealDictation::*body)())
    {
        SCOPED_TRACE(name);
        (this->*body)();
    }

public:
    // The steps, in the order the test runs them.
    void prepare_model_and_speech();
    void start_desktop();
    void start_app_and_entry();
    void shortcut_starts_the_recording();
    void speech_reaches_the_recording();
    void second_press_transcribes_and_pastes();
    void record_is_stored_copied_and_pasted();
    void escape_cancels_a_second_dictation();
    void only_the_paste_reached_the_entry();
    void history_opens_from_the_tray();
    void history_lists_the_record();
    void copy_button_copies_the_record();
    void delete_button_removes_the_record();
    void quit_from_the_tray_ends_the_app();

protected:
    fs::path recordings_dir() const { return env.tmp() / "lirra_audio"; }
    fs::path history_dir() const { return env.home() / ".whisper" / "transcriptions"; }

    void expect_focus_on_target(const char* when)
    {
        EXPECT_EQ(desktop->focused_window(), target_window) << "the keyboard focus left the text entry " << when;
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

    std::optional<Child> clipboard_owner;

    // What one step leaves for the next ones.
    std::size_t target_mark = 0;
    std::size_t mark = 0;
    Clock::time_point pressed;
    fs::path recording;
    std::optional<Rect> recorder_frame;
    std::set<fs::path> records;
    fs::path record_file;
    std::string text;
    std::optional<Rect> frame;
    Rect content;
    std::optional<Image> configuration;
    std::optional<Image> history;
    Rect card;
};

} // namespace e2e::dictation
