// The paste on an X display: what a focused window receives when Control+V
// is synthesised, on different layouts and with modifiers still held.

#include <chrono>
#include <ostream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// After the test framework, whose names X's macros (None, Bool…) would hit.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "audio/clipboard_display.h"
#include "audio/paste_window.h"
#include "platform/paste.h"
#include "platform/x11/paste_xtest.h"
#include "support/child_process.h"

namespace {

using paste_test::KeySeen;
using test_env::ScopedVariable;
using test_env::VirtualDisplay;
using namespace std::chrono_literals;

// A window of this test that holds the keyboard focus and reads its key events.
class FocusedWindow {
public:
    // Unlike KeyWatchWindow, this uses one connection and no thread; its events are read
    // synchronously in keys_seen().
    explicit FocusedWindow(const std::string& display_name)
    {
        m_display = XOpenDisplay(display_name.c_str());
        if (m_display == nullptr)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        // Waits for MapNotify because X refuses (BadMatch) to focus a window that is not yet
        // viewable.
        for (XEvent event; XNextEvent(m_display, &event), event.type != MapNotify;) {
        }
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~FocusedWindow()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    bool ready() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

    std::vector<KeySeen> keys_seen()
    {
        // The round trip makes sure events the server sent before it are in the queue when
        // draining starts.
        XSync(m_display, False);
        std::vector<KeySeen> seen;
        // Cleared on each call, so it holds only the keys of this batch.
        v_keycodes.clear();
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != KeyPress && event.type != KeyRelease)
                continue;
            // Level 0 in the event's group names each key by its unshifted symbol, so a press of
            // Shift_L or v is named the same with or without modifiers.
            KeySym keysym = XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(event.xkey.keycode),
                                               XkbGroupForCoreState(event.xkey.state), 0);
            const char* name = XKeysymToString(keysym);
            if (keysym == XK_v && event.type == KeyPress)
                v_keycodes.push_back(static_cast<int>(event.xkey.keycode));
            seen.push_back({event.type == KeyPress, name != nullptr ? name : "?",
                            event.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)});
        }
        return seen;
    }

    // Holds a key down as a user would, through XTEST on this connection.
    void hold(KeySym keysym)
    {
        // XSync waits until the server has handled the fake press, so the key counts as held
        // before the test moves on.
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), True, CurrentTime);
        XSync(m_display, False);
    }
    void let_go(KeySym keysym)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), False, CurrentTime);
        XSync(m_display, False);
    }

    // The keys that typed "v" in the last keys_seen().
    std::vector<int> v_keycodes;

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// The state field shows the modifiers held just before each event: the Control press carries 0,
// and its release still carries Control.
const KeySeen control_down{true, "Control_L", 0};
const KeySeen v_down{true, "v", ControlMask};
const KeySeen v_up{false, "v", ControlMask};
const KeySeen control_up{false, "Control_L", ControlMask};

struct PasteCase {
    const char* name;
    std::vector<std::string> layout; // setxkbmap's arguments
    std::vector<KeySym> held;        // modifiers the user still holds
    std::vector<KeySeen> expected;
    // Checked against the keycodes of the v presses, so a paste that sends the US keycode on
    // another layout fails.
    int v_keycode = 55; // where the layout puts "v" (55 on a US keyboard)
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class XtestPaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(XtestPaste, TheFocusedWindowReceivesAPlainControlV)
{
    const PasteCase& c = GetParam();
    // Without -noreset the server would reset, layout and all, whenever its
    // last client (setxkbmap) leaves.
    VirtualDisplay server({.xvfb_args = {"-noreset"}});
    ASSERT_TRUE(server.ready()) << "Xvfb is needed for this test";
    // No arguments keeps Xvfb's default keymap.
    if (!c.layout.empty()) {
        std::vector<std::string> argv{"setxkbmap"};
        argv.insert(argv.end(), c.layout.begin(), c.layout.end());
        auto set = test_env::run_tool(argv, {{"DISPLAY", server.name()}});
        ASSERT_TRUE(set.ok()) << "setxkbmap could not set the layout: " << set.describe();
    }
    FocusedWindow window(server.name());
    ASSERT_TRUE(window.ready());
    // Holds the modifiers, then drains their press events so that only the paste's events are
    // compared.
    for (KeySym key : c.held)
        window.hold(key);
    (void)window.keys_seen();

    ScopedVariable display_env("DISPLAY", server.name());
    // The duration is checked against 250 ms below.
    const auto began = std::chrono::steady_clock::now();
    auto pasted = platform::x11::paste_with_xtest();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(pasted.has_value()) << pasted.error();

    EXPECT_THAT(window.keys_seen(), ::testing::ElementsAreArray(c.expected));
    // Exactly one press typed v, and it came from the layout's key.
    EXPECT_THAT(window.v_keycodes, ::testing::ElementsAre(c.v_keycode));
    // With a held modifier, the paste must take at least 250 ms; with none held, it must finish in
    // under 250 ms.
    if (!c.held.empty())
        EXPECT_GE(took, 250ms) << "held modifiers are given time to be let go";
    else
        EXPECT_LT(took, 250ms) << "nothing held: nothing to wait for";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XtestPaste,
    ::testing::Values(
        PasteCase{"NothingHeld", {}, {}, {control_down, v_down, v_up, control_up}},
        // The V is where the layout puts it, not where it is on a US keyboard.
        PasteCase{"Dvorak", {"-layout", "us", "-variant", "dvorak"}, {}, {control_down, v_down, v_up, control_up}, 60},
        PasteCase{"French", {"-layout", "fr"}, {}, {control_down, v_down, v_up, control_up}},
        // The shortcut's own keys still down: released first, so neither
        // Shift nor a second Control is part of the paste.
        PasteCase{
            "ShiftHeld", {}, {XK_Shift_L}, {{false, "Shift_L", ShiftMask}, control_down, v_down, v_up, control_up}},
        PasteCase{"ControlAndShiftHeld",
                  {},
                  {XK_Control_L, XK_Shift_L},
                  {{false, "Control_L", ControlMask | ShiftMask},
                   {false, "Shift_L", ShiftMask},
                   control_down,
                   v_down,
                   v_up,
                   control_up}}),
    [](const auto& info) { return std::string(info.param.name); });

// The user lets Shift go 100 ms in, inside the wait, so the paste must not send a second Shift
// release.
TEST(XtestPasteWaits, ModifiersLetGoInTimeAreNotReleasedAgain)
{
    VirtualDisplay server;
    ASSERT_TRUE(server.ready()) << "Xvfb is needed for this test";
    FocusedWindow window(server.name());
    ASSERT_TRUE(window.ready());
    window.hold(XK_Shift_L);
    (void)window.keys_seen();

    ScopedVariable display_env("DISPLAY", server.name());
    std::thread user([&] {
        std::this_thread::sleep_for(100ms);
        // The user thread uses a connection of its own, because Xlib connections are not shared
        // between threads here.
        Display* own = XOpenDisplay(server.name().c_str());
        XTestFakeKeyEvent(own, XKeysymToKeycode(own, XK_Shift_L), False, CurrentTime);
        XCloseDisplay(own);
    });
    auto pasted = platform::x11::paste_with_xtest();
    user.join();
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    // One release of Shift, the user's, then the paste.
    EXPECT_THAT(window.keys_seen(),
                ::testing::ElementsAre(KeySeen{false, "Shift_L", ShiftMask}, control_down, v_down, v_up, control_up));
}

TEST(XtestPasteFailures, TextsSayWhyNothingWasSent)
{
    {
        // With DISPLAY unset, the error quotes an empty display name.
        ScopedVariable no_display("DISPLAY", std::nullopt);
        auto pasted = platform::x11::paste_with_xtest();
        ASSERT_FALSE(pasted.has_value());
        EXPECT_EQ(pasted.error(), "Failed to synthesise Control+V: cannot open the X display \"\"");
    }
    // Xvfb's -extension option turns XTEST off, so the display opens but cannot synthesise keys.
    VirtualDisplay without_xtest({.xvfb_args = {"-extension", "XTEST"}});
    ASSERT_TRUE(without_xtest.ready()) << "Xvfb is needed for this test";
    ScopedVariable display_env("DISPLAY", without_xtest.name());
    auto pasted = platform::x11::paste_with_xtest();
    ASSERT_FALSE(pasted.has_value());
    EXPECT_EQ(pasted.error(), "Failed to synthesise Control+V: the X display has no XTEST extension");
}

TEST(PasteIntoFocusedApp, TheLinuxBuildSynthesisesTheKeysAndRunsNoScript)
{
    VirtualDisplay without_xtest({.xvfb_args = {"-extension", "XTEST"}});
    ASSERT_TRUE(without_xtest.ready()) << "Xvfb is needed for this test";
    ScopedVariable display_env("DISPLAY", without_xtest.name());
    // With no program findable by name, an error carrying the XTEST prefix shows that the paste
    // went through key synthesis.
    ScopedVariable no_programs("PATH", "/nonexistent");
    auto pasted = platform::paste_into_focused_app();
    ASSERT_FALSE(pasted.has_value());
    EXPECT_THAT(pasted.error(), ::testing::StartsWith("Failed to synthesise Control+V: "));
}

} // namespace
