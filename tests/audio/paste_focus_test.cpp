// The paste reaches the window the user was typing in when the recording
// started, or says why not: the focus may have gone to one of our own
// windows or to none (given back), to another application (left there), or
// the window may be gone or hidden.

#include <functional>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "audio/paste_window.h"
#include "platform/x11/paste_xtest.h"

// After the test framework, whose names X's macros (None, Bool…) would hit.
#include <X11/X.h>

namespace {

using paste_test::control_v;
using paste_test::FocusControl;
using paste_test::KeySeen;
using paste_test::KeyWatchWindow;
using test_env::ScopedVariable;
using test_env::VirtualDisplay;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The windows of one case: the one the user types in, one of this
// process's (the recorder, to the X server), and another application's.
struct Windows {
    KeyWatchWindow& target;
    KeyWatchWindow& own;
    KeyWatchWindow& other;
    FocusControl& desktop;
};

enum class Receiver { target, other, nobody };

struct FocusCase {
    const char* name;
    // What happens to the focus and the windows while the user dictates.
    std::function<void(Windows&)> meanwhile;
    Receiver receiver;
    // The paste's error, empty for none.
    std::string error;
    // Where the focus is afterwards; nobody: not looked at.
    Receiver focus_after = Receiver::nobody;
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* failed = "Failed to synthesise Control+V: ";

std::string error_of(const platform::PasteResult& result) { return result ? "(none)" : result.error(); }

class PasteFocus : public ::testing::TestWithParam<FocusCase> {};

TEST_P(PasteFocus, TheKeysGoToTheWindowTheUserWasIn)
{
    const FocusCase& c = GetParam();
    VirtualDisplay server;
    ASSERT_TRUE(server.ready()) << "Xvfb is needed for this test";
    KeyWatchWindow target(server.name());
    KeyWatchWindow own(server.name(), static_cast<unsigned long>(getpid()));
    KeyWatchWindow other(server.name());
    FocusControl desktop(server.name());
    ASSERT_TRUE(target.ready() && own.ready() && other.ready() && desktop.ready());
    ScopedVariable display_env("DISPLAY", server.name());

    desktop.focus(target.id());
    platform::x11::remember_focused_window();
    Windows windows{target, own, other, desktop};
    c.meanwhile(windows);
    auto pasted = platform::x11::paste_with_xtest();

    if (c.error.empty())
        EXPECT_TRUE(pasted.has_value()) << pasted.error();
    else
        EXPECT_EQ(error_of(pasted), failed + c.error);
    const std::vector<KeySeen> paste = control_v();
    EXPECT_EQ(target.keys(), c.receiver == Receiver::target ? paste : std::vector<KeySeen>{});
    EXPECT_EQ(other.keys(), c.receiver == Receiver::other ? paste : std::vector<KeySeen>{});
    EXPECT_THAT(own.keys(), IsEmpty()) << "the keys went to our own window";
    if (c.focus_after == Receiver::target) {
        EXPECT_EQ(desktop.focused(), target.id()) << "the focus is not back in the window the user was in";
    }
    if (c.focus_after == Receiver::other) {
        EXPECT_EQ(desktop.focused(), other.id()) << "the focus was taken from where the user went";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasteFocus,
    ::testing::Values(
        FocusCase{"FocusStayedInTheWindow", [](Windows&) {}, Receiver::target, "", Receiver::target},
        // A window manager that focuses the recorder when it is shown.
        FocusCase{"FocusTakenByOurWindow", [](Windows& w) { w.desktop.focus(w.own.id()); }, Receiver::target, "",
                  Receiver::target},
        FocusCase{"FocusOnNoWindow", [](Windows& w) { w.desktop.focus(None); }, Receiver::target, "", Receiver::target},
        FocusCase{"FocusOnPointerRoot", [](Windows& w) { w.desktop.focus(PointerRoot); }, Receiver::target, "",
                  Receiver::target},
        FocusCase{"UserMovedToAnotherApplication", [](Windows& w) { w.desktop.focus(w.other.id()); }, Receiver::nobody,
                  "the keyboard focus has moved to another application's window", Receiver::other},
        FocusCase{"WindowClosed",
                  [](Windows& w) {
                      w.desktop.focus(w.own.id());
                      w.target.destroy();
                  },
                  Receiver::nobody, "the window the user was typing in is gone"},
        // Closed, and the focus then went to another window: still no paste there.
        FocusCase{"WindowClosedFocusElsewhere",
                  [](Windows& w) {
                      w.target.destroy();
                      w.desktop.focus(w.other.id());
                  },
                  Receiver::nobody, "the window the user was typing in is gone"},
        FocusCase{"WindowHidden",
                  [](Windows& w) {
                      w.desktop.focus(None);
                      w.target.unmap();
                  },
                  Receiver::nobody, "the window the user was typing in is no longer shown"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a window remembered for it (the recording was not started by the
// shortcut, or the focus was in none of the user's windows), the paste goes
// to another application's window that has the focus, never to ours.
TEST(PasteFocusWithoutTarget, OnlyAnotherApplicationsWindowGetsTheKeys)
{
    VirtualDisplay server;
    ASSERT_TRUE(server.ready()) << "Xvfb is needed for this test";
    KeyWatchWindow own(server.name(), static_cast<unsigned long>(getpid()));
    KeyWatchWindow other(server.name());
    FocusControl desktop(server.name());
    ASSERT_TRUE(own.ready() && other.ready() && desktop.ready());
    ScopedVariable display_env("DISPLAY", server.name());

    // Started from our own window: nothing is remembered.
    desktop.focus(own.id());
    platform::x11::remember_focused_window();
    auto pasted = platform::x11::paste_with_xtest();
    EXPECT_EQ(error_of(pasted), std::string(failed) + "no window of another application has the keyboard focus");
    EXPECT_THAT(own.keys(), IsEmpty());

    desktop.focus(other.id());
    pasted = platform::x11::paste_with_xtest();
    EXPECT_TRUE(pasted.has_value()) << pasted.error();
    EXPECT_THAT(other.keys(), ElementsAreArray(control_v()));
}

// The remembered window is for one paste: the next one does not bring the
// focus back to it.
TEST(PasteFocusWithoutTarget, ThePasteForgetsItsWindow)
{
    VirtualDisplay server;
    ASSERT_TRUE(server.ready()) << "Xvfb is needed for this test";
    KeyWatchWindow target(server.name());
    KeyWatchWindow own(server.name(), static_cast<unsigned long>(getpid()));
    FocusControl desktop(server.name());
    ASSERT_TRUE(target.ready() && own.ready() && desktop.ready());
    ScopedVariable display_env("DISPLAY", server.name());

    desktop.focus(target.id());
    platform::x11::remember_focused_window();
    ASSERT_TRUE(platform::x11::paste_with_xtest().has_value());
    ASSERT_THAT(target.keys(), ElementsAreArray(control_v()));

    desktop.focus(own.id());
    auto again = platform::x11::paste_with_xtest();
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(desktop.focused(), own.id());
    EXPECT_THAT(target.keys(), ElementsAreArray(control_v())) << "a second paste reached the first one's window";
}

} // namespace
