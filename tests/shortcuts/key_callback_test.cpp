/*
 * Tests the key callback in-process, without the host. It covers the table from virtual keys to
 * codes, how the four modifier flags become a pressed combination, and what the callback does to
 * events. It also checks the effects on the fixture app's windows and records and on the global
 * CURRENT_SHORTCUT and SHORTCUT_RECORDING cells. The app reaches the listener only through
 * store_listener_app, so tests that skip use_app see the callback with no application. Later tests
 * add an audio recorder managed in the app state, race shortcut changes against presses, and drive
 * the same recording flag from the command-line toggle and escape functions.
 */
#include <gtest/gtest.h>

#include <thread>

#include "audio/audio_recorder.h"
#include "audio/dictation_cancel.h"
#include "listener_fixture.h"
#include "platform/macos/system_output_osascript.h"
#include "shortcuts/key_callback.h"
#include "shortcuts/shortcut_commands.h"

namespace {

using platform::Json;
using platform::KeyEvent;
using shortcuts::Code;
using shortcuts::Modifiers;
using shortcuts::Shortcut;

constexpr std::uint64_t control = 0x40000;
constexpr std::int64_t space = 0x31;
constexpr std::int64_t escape = 0x35;

// What the callback hands on; a blanked event reads back as {0, 0}.
struct Passed {
    std::int64_t keycode;
    std::uint64_t flags;
    friend bool operator==(const Passed&, const Passed&) = default;
};

// One key event through the callback; what goes on to the system.
Passed press(std::int64_t keycode, std::uint64_t flags, platform::EventType type = platform::event_type_key_down)
{
    KeyEvent event(type, keycode, flags);
    KeyEvent* out = shortcuts::callback(type, &event);
    // The callback changes the event it is given in place and returns that same event.
    EXPECT_EQ(out, &event) << "the callback passes on the event it was given";
    return {out->integer_field(platform::EventField::keyboard_keycode), out->flags()};
}

std::vector<std::string> events(const std::vector<Json>& records)
{
    std::vector<std::string> names;
    for (const Json& record : records) {
        if (record.contains("event"))
            names.push_back(record["event"].get<std::string>());
    }
    return names;
}

TEST(KeyCallbackTable, HandlesOneHundredAndThirteenCodes)
{
    int handled = 0;
    // Every 16-bit virtual key is tried, so 113 is the full count of handled codes, keypad aliases
    // included.
    for (int code = 0; code <= 0xFFFF; ++code)
        handled += shortcuts::code_for_virtual_key(static_cast<std::uint16_t>(code)).has_value();
    EXPECT_EQ(handled, 113);
}

TEST(KeyCallbackTable, KeypadKeysAreTheMainKeys)
{
    // Each keypad key must map to the same code as its main key. 0x43 and 0x45 are paired with
    // themselves, so their codes are checked by value below.
    const std::pair<std::uint16_t, std::uint16_t> keypad_and_main[] = {
        {0x41, 0x2F}, {0x43, 0x43}, {0x45, 0x45}, {0x4B, 0x2C}, {0x4C, 0x24}, {0x4E, 0x1B},
        {0x51, 0x18}, {0x52, 0x1D}, {0x53, 0x12}, {0x54, 0x13}, {0x55, 0x14}, {0x56, 0x15},
        {0x57, 0x17}, {0x58, 0x16}, {0x59, 0x1A}, {0x5B, 0x1C}, {0x5C, 0x19},
    };
    for (auto [keypad, main] : keypad_and_main)
        EXPECT_EQ(shortcuts::code_for_virtual_key(keypad), shortcuts::code_for_virtual_key(main)) << keypad;
    EXPECT_EQ(shortcuts::code_for_virtual_key(0x43), Code::Asterisk);
    EXPECT_EQ(shortcuts::code_for_virtual_key(0x45), Code::Plus);
    // Keys with no entry, f18's 0x4F among them.
    for (std::uint16_t unhandled :
         {0x0A, 0x34, 0x42, 0x48, 0x49, 0x4A, 0x4F, 0x50, 0x5A, 0x5D, 0x5E, 0x5F, 0x7F, 0x80, 0x9F, 0xA3, 0xAA})
        EXPECT_EQ(shortcuts::code_for_virtual_key(unhandled), std::nullopt) << unhandled;
}

TEST(KeyCallbackTable, PressedModifiersComeFromTheFourModifierFlags)
{
    // Only shift, control, option and command count, as 1, 2, 4 and 8, and no modifier gives
    // nullopt rather than Modifiers{0}. 0x1E0000 is all four flags together, so adding Caps Lock
    // and the 0x100 bit still gives 15.
    const std::pair<std::uint64_t, std::optional<Modifiers>> cases[] = {
        {0, std::nullopt},
        {0x10000, std::nullopt},             // Caps Lock
        {0x200000 | 0x800000, std::nullopt}, // keypad, Fn
        {0x20000, Modifiers{1}},
        {0x40000, Modifiers{2}},
        {0x80000, Modifiers{4}},
        {0x100000, Modifiers{8}},
        {0x1E0000 | 0x10000 | 0x100, Modifiers{15}},
    };
    for (auto [flags, modifiers] : cases)
        EXPECT_EQ(shortcuts::pressed_combination(Code::KeyA, flags), (Shortcut{modifiers, Code::KeyA})) << flags;
}

class KeyCallback : public shortcuts_test::ListenerCellsTest {
protected:
    void use_app() { shortcuts::store_listener_app({app, &states}); }
    void use_shortcut(Shortcut shortcut) { *shortcuts::CURRENT_SHORTCUT.lock() = shortcut; }
    bool recording() { return *shortcuts::SHORTCUT_RECORDING.lock(); }
};

TEST_F(KeyCallback, OnlyKeyDownEventsCount)
{
    use_app();
    use_shortcut({Modifiers{2}, Code::Space});
    // Key-up, flags-changed and an unknown type all pass unchanged and start nothing, even for the
    // active shortcut.
    for (platform::EventType type : {platform::event_type_key_up, platform::event_type_flags_changed, 0xFFFFFFFEu})
        EXPECT_EQ(press(space, control, type), (Passed{space, control}));
    EXPECT_TRUE(app->records().empty());
    EXPECT_FALSE(recording());
}

TEST_F(KeyCallback, WithoutApplicationNothingToggles)
{
    use_shortcut({Modifiers{2}, Code::Space});
    // With no stored application, the shortcut passes unblanked and the flag stays off.
    EXPECT_EQ(press(space, control), (Passed{space, control}));
    EXPECT_FALSE(recording());

    // Escape still ends the listener's recording and blanks the event.
    *shortcuts::SHORTCUT_RECORDING.lock() = true;
    EXPECT_EQ(press(escape, 0), (Passed{0, 0}));
    EXPECT_FALSE(recording());
}

TEST_F(KeyCallback, WithoutActiveShortcutOnlyEscapeActs)
{
    use_app();
    // No shortcut is set here, so neither control+Space nor option+K acts.
    EXPECT_EQ(press(space, control), (Passed{space, control}));
    EXPECT_EQ(press(0x28, 0x80000), (Passed{0x28, 0x80000}));
    *shortcuts::SHORTCUT_RECORDING.lock() = true;
    EXPECT_EQ(press(escape, 0), (Passed{0, 0}));
    // The hide is the only record; Escape emits no event.
    EXPECT_EQ(app->records(), (std::vector<Json>{{{"window", "recorder"}, {"op", "hide"}}}));
}

TEST_F(KeyCallback, MissingRecorderWindowStillAnnounces)
{
    use_app();
    use_shortcut({Modifiers{2}, Code::Space});
    // With the recorder window gone, the press is still blanked and start-recording is still
    // emitted, but no show appears. Escape then blanks too and records no hide.
    app->close_window("recorder");
    EXPECT_EQ(press(space, control), (Passed{0, 0}));
    *shortcuts::SHORTCUT_RECORDING.lock() = true;
    EXPECT_EQ(press(escape, 0), (Passed{0, 0}));
    EXPECT_EQ(app->records(), (std::vector<Json>{{{"event", "start-recording"}, {"payload", nullptr}}}));
}

TEST_F(KeyCallback, EscapeCancelsTheRecorder)
{
    env.add_logging_program("osascript");
    // osascript is replaced by a logging program so the audio restore can be counted. The recorder
    // starts as recording with system audio muted.
    auto recorder = std::make_shared<audio::AudioRecorder>(platform::macos::osascript_system_output());
    *recorder->is_recording.lock() = true;
    *recorder->system_audio_muted.lock() = true;
    states.manage(recorder);
    use_app();
    use_shortcut({Modifiers{2}, Code::Space});

    // The shortcut sets the recording flag, so the following Escape takes the cancel path:
    // recorder stopped, audio restored, window hidden.
    EXPECT_EQ(press(space, control), (Passed{0, 0}));
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
    EXPECT_EQ(press(escape, 0), (Passed{0, 0}));
    out.finish();

    EXPECT_FALSE(recording());
    EXPECT_FALSE(*recorder->is_recording.lock());
    EXPECT_EQ(env.calls("osascript").size(), 1u) << "the system audio is restored";
    EXPECT_TRUE(app->is_visible("recorder") == false);
    EXPECT_EQ(events(app->records()), (std::vector<std::string>{"start-recording"})) << "a cancel emits nothing";
    EXPECT_FALSE(audio::dictation_cancelled(*recorder, audio::latest_dictation(*recorder)))
        << "a recording cancelled before its stop has no text to hold back";
}

TEST_F(KeyCallback, EscapeAfterTheStopHidesTheRecorderAndCancelsTheDictation)
{
    env.add_logging_program("osascript");
    auto recorder = std::make_shared<audio::AudioRecorder>();
    *recorder->is_recording.lock() = true;
    states.manage(recorder);
    use_app();
    use_shortcut({Modifiers{2}, Code::Space});
    // Recording flag off but recorder shown: Escape takes the hide path, which restores no audio
    // but marks the latest dictation cancelled.
    ASSERT_TRUE(app->show_window("recorder").has_value()); // up after a stop, say, with nothing to hide it

    EXPECT_EQ(press(escape, 0), (Passed{0, 0}));
    EXPECT_FALSE(app->is_visible("recorder"));
    EXPECT_TRUE(*recorder->is_recording.lock()) << "the shortcut's recording had ended: nothing to cancel";
    EXPECT_TRUE(env.calls("osascript").empty());
    EXPECT_TRUE(audio::dictation_cancelled(*recorder, audio::latest_dictation(*recorder)))
        << "the dictation under way delivers no text";
    EXPECT_EQ(press(escape, 0), (Passed{escape, 0})) << "once hidden, Escape passes again";
}

TEST_F(KeyCallback, ShortcutChangesWhileKeysArePressed)
{
    use_app();
    use_shortcut({Modifiers{2}, Code::Space});
    // Control+Space is pressed 400 times on another thread while the main thread switches 40 times
    // between ⌥+K (even i, first) and ⌃+Space, so presses land under either shortcut and during
    // each change.
    std::jthread presser([] {
        for (int i = 0; i < 400; ++i)
            press(space, control);
    });
    shortcuts::ShortcutManager manager{shortcuts::ShortcutConfig{}};
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(shortcuts::set_recorder_shortcut(i % 2 ? "⌃+Space" : "⌥+K", app, manager).has_value());
    // Joined before the records are read, so every press has finished.
    presser.join();
    out.finish();

    // Every press saw one whole shortcut, and starts and stops alternate.
    std::vector<std::string> toggles;
    // set_recorder_shortcut's shortcut-changed events are dropped so that only toggles are checked
    // for alternation.
    for (const std::string& name : events(app->records())) {
        if (name != "shortcut-changed")
            toggles.push_back(name);
    }
    for (std::size_t i = 0; i < toggles.size(); ++i)
        ASSERT_EQ(toggles[i], i % 2 ? "stop-recording" : "start-recording") << i;
    // An odd number of toggles leaves a recording running.
    EXPECT_EQ(recording(), toggles.size() % 2 == 1);
}

} // namespace

namespace {

// The command line's toggle and cancel are the shortcut's and Escape's own
// paths: one recording flag, whichever way in started it.
TEST_F(KeyCallback, TheCommandLineTogglesAndCancelsTheShortcutsRecording)
{
    use_shortcut({Modifiers{2}, Code::Space});
    // With no stored application the toggle does nothing and answers false.
    EXPECT_FALSE(shortcuts::toggle_shortcut_recording()) << "no application stored yet";
    use_app();
    EXPECT_EQ(press(space, control), (Passed{0, 0}));
    // True means the toggle acted; here it stops what the key started.
    EXPECT_TRUE(shortcuts::toggle_shortcut_recording());
    EXPECT_FALSE(recording()) << "the key started it, the command stopped it";
    EXPECT_TRUE(shortcuts::toggle_shortcut_recording());
    EXPECT_EQ(press(escape, 0), (Passed{0, 0})) << "Escape cancels what the command started";
    EXPECT_FALSE(recording());
    // Answers false once the flag is off and the recorder hidden. The Escape cancel emitted no
    // event, so only three events are recorded.
    EXPECT_FALSE(shortcuts::escape_shortcut_recording()) << "nothing left to cancel or hide";
    EXPECT_EQ(events(app->records()),
              (std::vector<std::string>{"start-recording", "stop-recording", "start-recording"}));
}

} // namespace
