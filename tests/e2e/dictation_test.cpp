// Dictation end to end in the real app: a dictation from the shortcut to the
// text pasted into the window the user is typing in, a dictation cancelled
// with Escape, and the History page of the main window opened from the tray
// menu. Everything runs for real, with no stand-in program: a virtual X
// display with a window manager, a session bus, PulseAudio with a virtual microphone fed by
// espeak-ng, a text-entry window that holds the focus, the `lirra`
// executable with its web views, key listener and speech engine (a generated
// random-weight model, so the text is deterministic nonsense).

#include <gtest/gtest.h>

#include "e2e/real_dictation.h"

namespace {

using e2e::dictation::RealDictation;

TEST_F(RealDictation, DictationFromTheShortcutIntoTheFocusedEntryThenCancelThenHistory)
{
    ASSERT_NO_FATAL_FAILURE(step("the generated model and the speech", &RealDictation::prepare_model_and_speech));
    ASSERT_NO_FATAL_FAILURE(step("the desktop", &RealDictation::start_desktop));
    ASSERT_NO_FATAL_FAILURE(step("the app and the focused entry", &RealDictation::start_app_and_entry));
    ASSERT_NO_FATAL_FAILURE(step("1. the shortcut shows the recorder and starts the recording",
                                 &RealDictation::shortcut_starts_the_recording));
    ASSERT_NO_FATAL_FAILURE(
        step("2. speech into the virtual microphone", &RealDictation::speech_reaches_the_recording));
    ASSERT_NO_FATAL_FAILURE(
        step("3. the shortcut again transcribes and pastes", &RealDictation::second_press_transcribes_and_pastes));
    ASSERT_NO_FATAL_FAILURE(
        step("3. the record, the clipboard and the entry", &RealDictation::record_is_stored_copied_and_pasted));
    ASSERT_NO_FATAL_FAILURE(
        step("4. a second dictation, cancelled with Escape", &RealDictation::escape_cancels_a_second_dictation));
    ASSERT_NO_FATAL_FAILURE(step("4. the keys the entry saw", &RealDictation::only_the_paste_reached_the_entry));
    ASSERT_NO_FATAL_FAILURE(
        step("5. the main window from the tray, then History", &RealDictation::history_opens_from_the_tray));
    ASSERT_NO_FATAL_FAILURE(step("5. the History page's card", &RealDictation::history_lists_the_record));
    ASSERT_NO_FATAL_FAILURE(step("5. the card's Copy button", &RealDictation::copy_button_copies_the_record));
    ASSERT_NO_FATAL_FAILURE(step("5. the card's Delete button", &RealDictation::delete_button_removes_the_record));
    ASSERT_NO_FATAL_FAILURE(step("Quit from the tray", &RealDictation::quit_from_the_tray_ends_the_app));
}

} // namespace
