// The paste in the real app lands in the window the user was typing in, or
// says that it did not: the recorder never asks for the keyboard focus,
// the focus is given back when something else put it on the recorder, a
// keymap without Control still pastes (and is left as it was), and a text
// entry that is gone is no success.

#include <algorithm>
#include <iostream>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/paste_session.h"

namespace {

using namespace e2e;

// The recorder as window managers read it: no input asked for, no
// WM_TAKE_FOCUS among its protocols, a utility window.
TEST_F(PasteSession, FocusPutOnTheRecorderStillPastesIntoTheEntry)
{
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_NO_FATAL_FAILURE(start_app(Theme::light));
    ASSERT_NO_FATAL_FAILURE(start_paste_target());
    const std::size_t entry_mark = target->line_count();

    auto recorder = start_dictation("ctrl+space");
    ASSERT_TRUE(recorder);
    const std::string properties = xprop(*recorder, {"WM_PROTOCOLS", "_NET_WM_WINDOW_TYPE", "WM_HINTS"});
    std::cout << "recorder's properties:\n" << properties;
    EXPECT_TRUE(std::regex_search(properties, std::regex(R"(WM_PROTOCOLS\(ATOM\): protocols  .*WM_DELETE_WINDOW)")))
        << properties;
    EXPECT_EQ(properties.find("WM_TAKE_FOCUS"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY\n"), std::string::npos)
        << properties;
    EXPECT_NE(properties.find("Client accepts input or input focus: False"), std::string::npos) << properties;
    EXPECT_EQ(desktop->focused_window(), target_window) << "the window manager gave the recorder the focus";

    // A window manager that focuses the recorder all the same, played by the test.
    auto stolen = desktop->xdotool({"windowfocus", "--sync", *recorder});
    ASSERT_TRUE(stolen.ok()) << "xdotool windowfocus " << stolen.describe();
    ASSERT_EQ(desktop->focused_window(), *recorder);
    ASSERT_NO_FATAL_FAILURE(move_recorder_over_entry(*recorder));
    ASSERT_NO_FATAL_FAILURE(speak(artefacts() / "recorder-over-entry-light.png"));
    ASSERT_EQ(desktop->focused_window(), *recorder) << "the focus left the recorder before the paste";

    ASSERT_NO_FATAL_FAILURE(stop_until_pasted("ctrl+space", "the focus given back"));
    EXPECT_EQ(desktop->focused_window(), target_window) << "the focus did not come back to the entry";
    auto pressed = pressed_in_entry(entry_mark);
    EXPECT_EQ(std::count(pressed.begin(), pressed.end(), "v with Control"), 1) << "one paste";
}

TEST_F(PasteSession, AnEntryGoneBeforeThePasteIsNoSuccess)
{
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_NO_FATAL_FAILURE(start_app(Theme::light));
    ASSERT_NO_FATAL_FAILURE(start_paste_target());
    ASSERT_TRUE(start_dictation("ctrl+space"));
    ASSERT_NO_FATAL_FAILURE(speak());

    // The user closes the application they were dictating into.
    target.reset();
    ASSERT_TRUE(wait_window("^Paste target$", false)) << "the text entry is still shown";

    const std::size_t mark = app->line_count();
    ASSERT_TRUE(desktop->press("ctrl+space"));
    auto copied = expect_line(text_copied, mark, transcription_timeout);
    ASSERT_TRUE(copied);
    auto failed = expect_line(paste_failed, *copied);
    ASSERT_TRUE(failed);
    EXPECT_EQ(app->line(*failed).text,
              std::string(paste_failed) + "Failed to synthesise Control+V: the window the user was typing in is gone");
    // What a success would print comes 500 ms after the paste at the latest.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(app->find_line(text_pasted, mark)) << "the log says the paste succeeded";
    EXPECT_FALSE(app->find_line(recorder_hidden, mark)) << "the recorder was hidden";
    EXPECT_FALSE(desktop->visible_windows("^Record$").empty()) << "the recorder is no longer shown";
    const std::string text = stored_text();
    EXPECT_FALSE(text.empty()) << "no transcription in the history";
    EXPECT_EQ(desktop->clipboard(), text) << "the text is not on the clipboard";
}

// A keymap that a virtual keyboard or xmodmap left without Control, and a
// shortcut without modifiers.
TEST_F(PasteSession, NoControlInTheKeymapStillPastesAndLeavesTheKeymapAlone)
{
    fs::create_directories(data_home() / "lirra");
    test_env::write_text(data_home() / "lirra" / "shortcut.json",
                         R"({"modifiers": null, "code": "F9", "additional_codes": null})");
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_NO_FATAL_FAILURE(start_app(Theme::dark));

    auto keys = xmodmap({"-pke"});
    ASSERT_TRUE(keys) << "xmodmap is needed for this test";
    std::vector<std::string> removal{"-e", "clear control"};
    const std::regex control_key(R"(keycode +(\d+) = Control_[LR])");
    for (auto it = std::sregex_iterator(keys->begin(), keys->end(), control_key); it != std::sregex_iterator(); ++it) {
        removal.push_back("-e");
        removal.push_back("keycode " + (*it)[1].str() + " =");
    }
    ASSERT_GT(removal.size(), 2u) << "no Control key in the keymap:\n" << *keys;
    ASSERT_TRUE(xmodmap(removal)) << "xmodmap could not remove Control";
    const std::optional<std::string> before = keymap();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->find("Control_"), std::string::npos) << *before;

    ASSERT_NO_FATAL_FAILURE(start_paste_target());
    const std::size_t entry_mark = target->line_count();
    auto recorder = start_dictation("F9");
    ASSERT_TRUE(recorder);
    ASSERT_NO_FATAL_FAILURE(move_recorder_over_entry(*recorder));
    ASSERT_NO_FATAL_FAILURE(speak(artefacts() / "recorder-over-entry-dark.png"));

    ASSERT_NO_FATAL_FAILURE(stop_until_pasted("F9", "Control bound to a spare key"));
    auto pressed = pressed_in_entry(entry_mark);
    EXPECT_EQ(std::count(pressed.begin(), pressed.end(), "v with Control"), 1) << "one paste";
    EXPECT_EQ(std::count(pressed.begin(), pressed.end(), "F9"), 0) << "the shortcut reached the entry";
    EXPECT_EQ(keymap(), before) << "the keymap was not put back";
}

} // namespace
