// The paste with a keymap that lacks a key it needs, as a virtual keyboard,
// a remote-input tool or xmodmap leave it: the missing key is bound to a
// spare key code for the paste, the focused window sees a plain Control+V,
// and the keymap is the same afterwards.

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "audio/paste_window.h"
#include "platform/process.h"
#include "platform/x11/paste_xtest.h"

namespace {

using paste_test::control_modifier;
using paste_test::FocusControl;
using paste_test::KeySeen;
using paste_test::KeyWatchWindow;
using test_env::ScopedVariable;
using test_env::VirtualDisplay;

struct KeymapCase {
    const char* name;
    // xmodmap expressions; the key codes are those of Xvfb's keymap:
    // 37 Control_L, 105 Control_R, 55 v.
    std::vector<std::string> changes;
    // The Control key the window sees.
    const char* control = "Control_L";
};

void PrintTo(const KeymapCase& c, std::ostream* os) { *os << c.name; }

// xmodmap's output; nothing when it failed.
std::optional<std::string> xmodmap(const std::string& display, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xmodmap"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = test_env::run_tool(argv, {{"DISPLAY", display}});
    if (!run.ok())
        return std::nullopt;
    return run.out;
}

// Every key's symbols and the modifier map, as xmodmap prints them.
std::optional<std::string> keymap_of(const std::string& display)
{
    auto keys = xmodmap(display, {"-pke"});
    auto modifiers = xmodmap(display, {"-pm"});
    if (!keys || !modifiers)
        return std::nullopt;
    return *keys + *modifiers;
}

class PasteKeymap : public ::testing::TestWithParam<KeymapCase> {};

TEST_P(PasteKeymap, AMissingKeyIsBoundForThePasteOnly)
{
    const KeymapCase& c = GetParam();
    // Without -noreset the server would reset its keymap whenever its last
    // client (xmodmap) leaves.
    VirtualDisplay server({.xvfb_args = {"-noreset"}});
    ASSERT_TRUE(server.ready()) << "Xvfb is needed for this test";
    for (const std::string& change : c.changes)
        ASSERT_TRUE(xmodmap(server.name(), {"-e", change})) << "xmodmap -e \"" << change << "\" failed";
    const std::optional<std::string> before = keymap_of(server.name());
    ASSERT_TRUE(before) << "xmodmap cannot read the keymap";

    KeyWatchWindow window(server.name());
    FocusControl desktop(server.name());
    ASSERT_TRUE(window.ready() && desktop.ready());
    desktop.focus(window.id());
    ScopedVariable display_env("DISPLAY", server.name());
    platform::x11::remember_focused_window();
    auto pasted = platform::x11::paste_with_xtest();
    ASSERT_TRUE(pasted.has_value()) << pasted.error();

    const std::vector<KeySeen> expected{{true, c.control, 0},
                                        {true, "v", control_modifier},
                                        {false, "v", control_modifier},
                                        {false, c.control, control_modifier}};
    EXPECT_THAT(window.keys(), ::testing::ElementsAreArray(expected));
    EXPECT_EQ(keymap_of(server.name()), before) << "the keymap was not put back";
}

INSTANTIATE_TEST_SUITE_P(Cases, PasteKeymap,
                         ::testing::Values(
                             // The Control row still names the keys, but they are not Control any more.
                             KeymapCase{"ControlKeysWithoutSymbols", {"keycode 37 =", "keycode 105 ="}},
                             // The keys still say Control, but give no modifier.
                             KeymapCase{"ControlRowCleared", {"clear control"}},
                             KeymapCase{"NoControlAtAll", {"clear control", "keycode 37 =", "keycode 105 ="}},
                             KeymapCase{"NoKeyTypesV", {"keycode 55 ="}},
                             KeymapCase{"NeitherControlNorV",
                                        {"clear control", "keycode 37 =", "keycode 105 =", "keycode 55 ="}},
                             // A Control that is left is used: nothing to bind.
                             KeymapCase{"OnlyTheRightControl", {"keycode 37 ="}, "Control_R"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
