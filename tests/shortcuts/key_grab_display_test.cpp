// The keys the real listener acts on are kept from the application that
// holds the keyboard focus; every other key reaches it. Key presses come
// from xdotool, as a keyboard's would.
#include <gtest/gtest.h>

#include <algorithm>

#include "focused_application.h"
#include "listener_on_display.h"
#include "support/test_env.h"
#include "x11_support.h"

// Last: its macros would upset the headers above.
#include <X11/X.h>

namespace {

using shortcuts_test::event;
using shortcuts_test::FocusedApplication;
using shortcuts_test::hide_recorder;
using shortcuts_test::ListenerOnDisplay;
using shortcuts_test::ReceivedKey;
using shortcuts_test::show_recorder;
using test_env::Json;
using namespace std::chrono_literals;

// Xvfb's modifier rows: Num Lock is Mod2, Alt Mod1.
constexpr unsigned num_lock = Mod2Mask;
// Alt is the grab state the listener is expected to use once the shortcut is changed to ⌥+K in
// ChangedShortcutMovesTheGrab.
constexpr unsigned alt = Mod1Mask;

// Runs the base display-and-listener set-up first, then opens a focused application on the same
// display. Keycodes are looked up by XKB key name, so the tests hold whichever keycode the layout
// gives each key.
class KeysKeptFromTheFocusedApplication : public ListenerOnDisplay {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up leaves nothing to focus on, so the application is
        // only started when the base succeeded.
        ListenerOnDisplay::SetUp();
        if (HasFatalFailure())
            return;
        focus_on_application();
    }

    // Also called from before_listener in the subclasses. An ASSERT failing here returns from this
    // method only, but gtest still records the fatal failure for the test.
    void focus_on_application()
    {
        application = std::make_unique<FocusedApplication>(display.name());
        ASSERT_TRUE(application->ready());
        space = application->keycode_at("SPCE");
        escape = application->keycode_at("ESC");
        marker = application->keycode_at("AB02"); // x on the layouts used here
        // A product is zero when any factor is zero, so this one check catches any of the three
        // key names missing from the layout.
        ASSERT_NE(space * escape * marker, 0u);
        // These are the modifier keys the tests press; presses_after drops them from what the
        // application reports.
        for (const char* name : {"LCTL", "LFSH", "LALT", "CAPS", "NMLK"})
            modifier_keys.push_back(application->keycode_at(name));
    }

    // Waits up to 30 s for the application to see keycode with exactly state grabbed by another
    // client, or, with held false, no longer grabbed. The same wait therefore serves for a grab
    // appearing and for one going away.
    bool listener_holds(unsigned keycode, unsigned state, bool held = true)
    {
        return application->wait_until_grabbed_elsewhere(keycode, state, held, 30s);
    }

    // Sends the keys and then a key nobody grabs; once that has arrived,
    // every key before it has reached the application or never will.
    std::vector<ReceivedKey> presses_after(std::vector<std::string> names)
    {
        names.push_back("x");
        // Only presses logged after this count belong to this call; presses from earlier calls in
        // the same test stay in the log.
        std::size_t before = application->presses().size();
        EXPECT_TRUE(keys(names));
        EXPECT_TRUE(application->wait_for_press(marker, 10s)) << "the marker key never arrived";
        std::vector<ReceivedKey> all = application->presses();
        // The count taken before sending splits the log: with 3 presses already recorded, the
        // result starts at index 3.
        std::vector<ReceivedKey> result(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The modifier keys themselves reach the application: nobody grabs them.
        std::erase_if(result, [&](const ReceivedKey& key) {
            // The marker is dropped as well, so an empty result means every named key was kept
            // from the application.
            return key.keycode == marker || std::ranges::find(modifier_keys, key.keycode) != modifier_keys.end();
        });
        return result;
    }

    // Counts the presses of one keycode, for checks where other keys may also have arrived.
    std::size_t presses_of(const std::vector<ReceivedKey>& presses, unsigned keycode)
    {
        return static_cast<std::size_t>(std::ranges::count(presses, keycode, &ReceivedKey::keycode));
    }

    // Created in focus_on_application; null before it runs.
    std::unique_ptr<FocusedApplication> application;
    // The keycodes stay 0 until focus_on_application looks them up by name.
    unsigned space = 0;
    unsigned escape = 0;
    unsigned marker = 0;
    std::vector<unsigned> modifier_keys;
};

// Control+Space is grabbed from the start, while Escape is grabbed only while a recording runs,
// and is given back once the recorder is hidden.
TEST_F(KeysKeptFromTheFocusedApplication, ShortcutAndEscapeDuringARecordingNeverArrive)
{
    ASSERT_TRUE(listener_holds(space, ControlMask));
    // The immediate check (no wait) shows Escape is not grabbed before any recording.
    EXPECT_FALSE(application->grabbed_elsewhere(escape, 0)) << "Escape is left alone while nothing records";

    // The shortcut press is expected to never reach the application.
    EXPECT_EQ(presses_after({"ctrl+space"}), std::vector<ReceivedKey>{});
    ASSERT_TRUE(listener->wait_for_event("start-recording", 10s));
    // Escape becomes grabbed only after start-recording has been emitted, which is why the wait
    // above comes first.
    ASSERT_TRUE(listener_holds(escape, 0));

    EXPECT_EQ(presses_after({"Escape"}), std::vector<ReceivedKey>{});
    ASSERT_TRUE(listener->wait_for([](const Json& line) { return line == hide_recorder; }, 10s));

    // Hidden and not recording: Escape is the application's again.
    ASSERT_TRUE(listener_holds(escape, 0, false));
    // Only Escape is counted here: it must now arrive exactly once.
    EXPECT_EQ(presses_of(presses_after({"Escape", "space"}), escape), 1u);
    // The final Escape adds nothing to the listener's output; only the one show, start and hide
    // appear.
    EXPECT_EQ(events_and_windows(), (std::vector<Json>{show_recorder, event("start-recording"), hide_recorder}));
}

// Control+Space is grabbed under every Caps Lock and Num Lock combination, so a lock being on
// cannot let the shortcut through. Space without Control stays with the application.
TEST_F(KeysKeptFromTheFocusedApplication, LockAndNumLockDoNotLetTheShortcutThrough)
{
    struct Variant {
        const char* name;
        unsigned state;
        bool held;
    };
    // Control+Shift is expected to be held as well, since it also starts a recording.
    const Variant variants[] = {
        {"Control", ControlMask, true},
        {"Control+CapsLock", ControlMask | LockMask, true},
        {"Control+NumLock", ControlMask | num_lock, true},
        {"Control+CapsLock+NumLock", ControlMask | LockMask | num_lock, true},
        {"Control+Shift (also starts)", ControlMask | ShiftMask, true},
        {"Space alone", 0, false},
        {"Shift+Space", ShiftMask, false},
        {"NumLock+Space", num_lock, false},
    };
    for (const Variant& variant : variants)
        EXPECT_TRUE(listener_holds(space, variant.state, variant.held)) << variant.name;

    // Both locks are turned on before the keys and toggled off again after them, so the shortcut
    // and the plain Space are typed with both locks on and the display ends with the locks off.
    auto presses = presses_after({"Caps_Lock", "Num_Lock", "ctrl+space", "space", "Caps_Lock", "Num_Lock"});
    ASSERT_TRUE(listener->wait_for_event("start-recording", 10s));
    // Control+Space was kept, so the single Space press is the plain one.
    ASSERT_EQ(presses_of(presses, space), 1u) << "only the plain Space arrives";
    auto plain_space = std::ranges::find(presses, space, &ReceivedKey::keycode);
    // The plain Space carried both lock bits and no Control, which shows the locks were really on
    // while the shortcut was typed.
    EXPECT_EQ(plain_space->state & (LockMask | num_lock | ControlMask), LockMask | num_lock);
}

TEST_F(KeysKeptFromTheFocusedApplication, ChangedShortcutMovesTheGrab)
{
    // AC08 is looked up by place, on the layout the display uses here.
    unsigned key_k = application->keycode_at("AC08");
    listener->send({{"set", "⌥+K"}});
    // The listener's reply to the set request is awaited before any grab is checked.
    ASSERT_TRUE(listener->wait_for([](const Json& line) { return line.contains("set"); }, 10s));
    // The new shortcut is grabbed with Alt, and the old Control+Space grab is released.
    ASSERT_TRUE(listener_holds(key_k, alt));
    ASSERT_TRUE(listener_holds(space, ControlMask, false));

    auto presses = presses_after({"ctrl+space", "alt+k"});
    ASSERT_TRUE(listener->wait_for_event("start-recording", 10s));
    // Control+Space now reaches the application with Control in its state, while Alt+K is kept and
    // starts the recording.
    EXPECT_EQ(presses, (std::vector<ReceivedKey>{{space, ControlMask}})) << "the old shortcut arrives, the new not";
    EXPECT_EQ(events_and_windows(),
              (std::vector<Json>{event("shortcut-changed"), show_recorder, event("start-recording")}));
}

TEST_F(KeysKeptFromTheFocusedApplication, EscapeHidesAShownRecorderWithoutCancelling)
{
    // The recording is started and then stopped, so the later checks run with no recording under
    // way.
    ASSERT_TRUE(keys({"ctrl+space"}));
    ASSERT_TRUE(listener->wait_for_event("start-recording", 10s));
    ASSERT_TRUE(keys({"ctrl+space"}));
    ASSERT_TRUE(listener->wait_for_event("stop-recording", 10s));
    // The dictation that would hide the recorder never runs here: it stays up.
    listener->send({{"recorder", "capturing"}});
    ASSERT_TRUE(listener->wait_for([](const Json& line) { return line.contains("recorder"); }, 10s));
    // Escape is grabbed while the recorder is shown, even with the recording stopped.
    ASSERT_TRUE(listener_holds(escape, 0)) << "the recorder is shown";

    // Shift+Escape is kept too, so the Escape grab also covers the Shift state.
    EXPECT_EQ(presses_after({"shift+Escape"}), std::vector<ReceivedKey>{});
    ASSERT_TRUE(listener->wait_for([](const Json& line) { return line == hide_recorder; }, 10s));
    // Lines already read are skipped, so the wait below matches the reply to the state request and
    // not the earlier recorder reply.
    std::size_t seen = listener->lines().size();
    listener->send({{"recorder", "state"}});
    auto state = listener->wait_for([](const Json& line) { return line.contains("recorder"); }, 10s, seen);
    ASSERT_TRUE(state.has_value());
    // The reported recording state is unchanged by the Escape.
    EXPECT_EQ((*state)["recorder"], (Json{{"is_recording", true}})) << "nothing was cancelled";
    // No osascript call was made, whereas cancelling a recording in
    // EscapeDuringARecordingHidesAndCancels makes one.
    EXPECT_TRUE(env.calls("osascript").empty());

    // Once the recorder is hidden, Escape is released and arrives exactly once.
    ASSERT_TRUE(listener_holds(escape, 0, false));
    EXPECT_EQ(presses_of(presses_after({"Escape"}), escape), 1u);
    EXPECT_EQ(events_and_windows(),
              (std::vector<Json>{show_recorder, event("start-recording"), event("stop-recording"), hide_recorder}));
}

// An application that holds Control+Space itself.
class ShortcutHeldByAnotherApplication : public KeysKeptFromTheFocusedApplication {
protected:
    // Only the base set-up runs; the application is focused in before_listener instead, so it is
    // not created twice.
    void SetUp() override { ListenerOnDisplay::SetUp(); }
    void before_listener() override
    {
        focus_on_application();
        // The application grabs Control+Space with no lock bits, so the listener's grab of that
        // exact state is refused.
        ASSERT_TRUE(application->grab(space, ControlMask));
    }
};

TEST_F(ShortcutHeldByAnotherApplication, RefusedGrabIsReportedAndTheShortcutStillWorks)
{
    // The text must match the listener's stderr exactly. Only one state is expected to be refused:
    // the plain Control one, which the application holds.
    std::string refused = "Key grab refused by the X server (another client holds it): keycode " + std::to_string(space)
                          + ", 1 modifier states";
    EXPECT_TRUE(listener->wait_for_output(refused, 10s, shortcuts_test::ListenerProcess::Stream::Stderr))
        << listener->stderr_text();
    // The listener still holds the lock variants it did get.
    EXPECT_TRUE(listener_holds(space, ControlMask | LockMask)) << "the other variants are still held";
    ASSERT_TRUE(keys({"ctrl+space"}));
    // The grab was refused, yet the key still reaches the listener.
    EXPECT_TRUE(listener->wait_for_event("start-recording", 10s)) << "the listener still sees the key";
}

// Shortcuts stored as the pages capture them (by the key's place), on
// layouts whose keys type other characters there.
struct LayoutCase {
    // This name is used both in the test name and in gtest's printout.
    const char* name;
    // Prints just the name, so failure messages do not dump the raw pointers.
    friend void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }
    const char* layout;
    // The code written into shortcut.json as the stored shortcut.
    const char* stored_code;
    const char* typed; // what xdotool types: the layout's symbol at that place
    // The XKB name of the place where the stored code's key sits, whatever the layout prints on
    // it.
    const char* position;
};

// Each case switches the display's layout and writes a stored shortcut before the listener starts.
class ShortcutOnAnotherLayout : public KeysKeptFromTheFocusedApplication,
                                public ::testing::WithParamInterface<LayoutCase> {
protected:
    // The base set-up only; focusing happens in before_listener, after the layout is set.
    void SetUp() override { ListenerOnDisplay::SetUp(); }
    void before_listener() override
    {
        // The layout is set first, so the application's keycode lookups and the listener both see
        // it.
        ASSERT_TRUE(shortcuts_test::set_keyboard_layout(display.name(), GetParam().layout));
        std::filesystem::create_directories(env.home() / ".local/share/lirra");
        // The stored shortcut has modifiers 2 and the case's code; the test expects it to be
        // grabbed with Control.
        test_env::write_text(env.home() / ".local/share/lirra/shortcut.json",
                             std::string(R"({"modifiers": 2, "code": ")") + GetParam().stored_code
                                 + R"(", "additional_codes": null})");
        focus_on_application();
    }
};

TEST_P(ShortcutOnAnotherLayout, FiresOnTheKeyAtItsPlace)
{
    // The keycode is found by place, not by the symbol the layout types there.
    unsigned keycode = application->keycode_at(GetParam().position);
    ASSERT_NE(keycode, 0u);
    ASSERT_TRUE(listener_holds(keycode, ControlMask));
    // For FrenchKeyQ, xdotool types "a", which sits at AD01 on fr, the place of KeyQ; that press
    // must be kept from the application.
    EXPECT_EQ(presses_after({std::string("ctrl+") + GetParam().typed}), std::vector<ReceivedKey>{});
    EXPECT_TRUE(listener->wait_for_event("start-recording", 10s)) << listener->stdout_text();
}

// Each case pairs a stored code with the symbol its layout puts at that code's place, so a layout
// that moves the symbol would fail.
INSTANTIATE_TEST_SUITE_P(Layouts, ShortcutOnAnotherLayout,
                         ::testing::Values(LayoutCase{"FrenchDigit4", "fr", "Digit4", "apostrophe", "AE04"},
                                           LayoutCase{"FrenchKeyQ", "fr", "KeyQ", "a", "AD01"},
                                           LayoutCase{"FrenchKeyA", "fr", "KeyA", "q", "AC01"},
                                           LayoutCase{"FrenchKeyZ", "fr", "KeyZ", "w", "AB01"},
                                           LayoutCase{"FrenchSemicolon", "fr", "Semicolon", "m", "AC10"},
                                           LayoutCase{"FrenchQuote", "fr", "Quote", "ugrave", "AC11"},
                                           LayoutCase{"GermanKeyY", "de", "KeyY", "z", "AD06"},
                                           LayoutCase{"GermanKeyZ", "de", "KeyZ", "y", "AB01"},
                                           LayoutCase{"GermanSemicolon", "de", "Semicolon", "odiaeresis", "AC10"},
                                           LayoutCase{"GermanMinus", "de", "Minus", "ssharp", "AE11"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
