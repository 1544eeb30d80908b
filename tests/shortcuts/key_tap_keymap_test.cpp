// X key symbols as the key tap translates them, followed through the
// listener's own key table.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <set>

#include "platform/x11/key_table.h"
#include "platform/x11/key_tap_keymap.h"
#include "shortcuts/key_callback.h"

namespace {

using platform::x11::key_tap_keymap::KeySym;
using shortcuts::Code;

struct SymbolCase {
    std::vector<KeySym> keysyms; // one keycode's symbols, level order
    // nullopt means the symbols map to no virtual key.
    std::optional<std::uint16_t> virtual_key;
    // The listener's code for that virtual key; nullopt when its table has none.
    std::optional<Code> code;
};

TEST(KeyTapKeymap, XSymbolsBecomeMacVirtualKeys)
{
    const SymbolCase cases[] = {
        {{XK_a, XK_A}, 0x00, Code::KeyA},
        {{XK_k, XK_K}, 0x28, Code::KeyK},
        {{XK_z, XK_Z}, 0x06, Code::KeyZ},
        {{XK_1, XK_exclam}, 0x12, Code::Digit1},
        {{XK_5, XK_percent}, 0x17, Code::Digit5},
        {{XK_0, XK_parenright}, 0x1D, Code::Digit0},
        {{XK_ampersand, XK_1}, 0x12, Code::Digit1}, // a layout with the digit on level 2
        {{XK_space}, 0x31, Code::Space},
        {{XK_Return}, 0x24, Code::Enter},
        {{XK_Tab, XK_ISO_Left_Tab}, 0x30, Code::Tab},
        {{XK_Escape}, 0x35, Code::Escape},
        {{XK_BackSpace}, 0x33, Code::Backspace},
        {{XK_minus, XK_underscore}, 0x1B, Code::Minus},
        {{XK_grave, XK_asciitilde}, 0x32, Code::Backquote},
        {{XK_bracketleft, XK_braceleft}, 0x21, Code::LeftBracket},
        {{XK_slash, XK_question}, 0x2C, Code::Slash},
        {{XK_F1}, 0x7A, Code::F1},
        {{XK_F5}, 0x60, Code::F5},
        {{XK_F12}, 0x6F, Code::F12},
        {{XK_F13}, 0x69, Code::F13},
        {{XK_F17}, 0x40, Code::F17},
        {{XK_F18}, 0x4F, std::nullopt},
        {{XK_F20}, 0x5A, std::nullopt},
        {{XK_Insert}, 0x72, Code::Insert},
        {{XK_Delete}, 0x75, Code::Delete},
        {{XK_Home}, 0x73, Code::Home},
        {{XK_End}, 0x77, Code::End},
        {{XK_Prior}, 0x74, Code::PageUp},
        {{XK_Next}, 0x79, Code::PageDown},
        {{XK_Left}, 0x7B, Code::ArrowLeft},
        {{XK_Up}, 0x7E, Code::ArrowUp},
        {{XK_Down}, 0x7D, Code::ArrowDown},
        {{XK_KP_End, XK_KP_1}, 0x53, Code::Digit1}, // keypad 1, Num Lock off or on
        {{XK_KP_Insert, XK_KP_0}, 0x52, Code::Digit0},
        {{XK_KP_Prior, XK_KP_9}, 0x5C, Code::Digit9},
        {{XK_KP_Delete, XK_KP_Decimal}, 0x41, Code::Period},
        {{XK_KP_Enter}, 0x4C, Code::Enter},
        {{XK_KP_Divide}, 0x4B, Code::Slash},
        {{XK_KP_Multiply}, 0x43, Code::Asterisk},
        {{XK_KP_Add}, 0x45, Code::Plus},
        {{XK_KP_Subtract}, 0x4E, Code::Minus},
        {{XK_Num_Lock}, 0x47, Code::Clear},
        {{XK_Shift_L}, 0x38, Code::ShiftLeft},
        {{XK_Control_R}, 0x3E, Code::ControlRight},
        {{XK_Alt_L, XK_Meta_L}, 0x3A, Code::AltLeft},
        {{XK_Super_L}, 0x37, Code::MetaLeft},
        {{XK_Caps_Lock}, 0x39, Code::CapsLock},
        {{XF86XK_AudioRaiseVolume}, 0xA7, Code::AudioVolumeUp},
        {{XF86XK_AudioMute}, 0xA9, Code::AudioVolumeMute},
        {{XF86XK_AudioPlay}, 0xA2, Code::MediaPlayPause},
        {{XF86XK_AudioPrev}, 0xA1, Code::MediaTrackPrevious},
        {{XK_Pause}, std::nullopt, std::nullopt},
        {{0, 0}, std::nullopt, std::nullopt}, // NoSymbol
        {{}, std::nullopt, std::nullopt},
    };
    for (const SymbolCase& c : cases) {
        // Holds the symbols as numbers, to say in a failure message which case failed.
        std::string symbols;
        for (KeySym keysym : c.keysyms)
            symbols += std::to_string(keysym) + " ";
        auto virtual_key = platform::x11::key_tap_keymap::virtual_key_for_keysyms(c.keysyms);
        EXPECT_EQ(virtual_key, c.virtual_key) << symbols;
        // The code is only checked when a virtual key was found, so XK_F18 gives 0x4F but no code.
        if (virtual_key) {
            EXPECT_EQ(shortcuts::code_for_virtual_key(*virtual_key), c.code) << symbols;
        }
    }
}

// Caps Lock gives alpha_shift, but Num Lock and the third-level shift give no flag, just like a
// plain letter.
TEST(KeyTapKeymap, ModifierKeysAndTheirFlags)
{
    const std::pair<KeySym, platform::EventFlags> cases[] = {
        {XK_Shift_L, platform::event_flags::shift},
        {XK_Shift_R, platform::event_flags::shift},
        {XK_Control_L, platform::event_flags::control},
        {XK_Control_R, platform::event_flags::control},
        {XK_Alt_L, platform::event_flags::alternate},
        {XK_Meta_R, platform::event_flags::alternate},
        {XK_Super_L, platform::event_flags::command},
        {XK_Hyper_L, platform::event_flags::command},
        {XK_Caps_Lock, platform::event_flags::alpha_shift},
        {XK_Num_Lock, 0},
        {XK_ISO_Level3_Shift, 0},
        {XK_a, 0},
    };
    // Each keysym maps to at most one flag; 0 means the key adds none.
    for (auto [keysym, flag] : cases)
        EXPECT_EQ(platform::x11::key_tap_keymap::modifier_flag_for_keysym(keysym), flag) << keysym;
}

struct PositionCase {
    const char* name; // an XKB key name
    std::optional<std::uint16_t> virtual_key;
    std::optional<Code> code;
    // This is true only for keys on the numeric pad, such as KP1, KPDL and KPEN.
    bool keypad;
};

// Keys are known by XKB place, and the names must match exactly: lower-case "ae04", LSGT, AE13 and
// the empty name give nothing.
TEST(KeyTapKeymap, KeysAreKnownByTheirPlace)
{
    const PositionCase cases[] = {
        {"AE01", 0x12, Code::Digit1, false},
        {"AE04", 0x15, Code::Digit4, false},
        {"AE05", 0x17, Code::Digit5, false},
        {"AE10", 0x1D, Code::Digit0, false},
        {"AE11", 0x1B, Code::Minus, false},
        {"AE12", 0x18, Code::Equals, false},
        {"TLDE", 0x32, Code::Backquote, false},
        {"AD01", 0x0C, Code::KeyQ, false},
        {"AD02", 0x0D, Code::KeyW, false},
        {"AD06", 0x10, Code::KeyY, false},
        {"AD11", 0x21, Code::LeftBracket, false},
        {"AD12", 0x1E, Code::RightBracket, false},
        {"AC01", 0x00, Code::KeyA, false},
        {"AC10", 0x29, Code::Semicolon, false},
        {"AC11", 0x27, Code::Quote, false},
        {"BKSL", 0x2A, Code::Backslash, false},
        {"AB01", 0x06, Code::KeyZ, false},
        {"AB07", 0x2E, Code::KeyM, false},
        {"AB08", 0x2B, Code::Comma, false},
        {"AB09", 0x2F, Code::Period, false},
        {"AB10", 0x2C, Code::Slash, false},
        {"SPCE", 0x31, Code::Space, false},
        {"RTRN", 0x24, Code::Enter, false},
        {"ESC", 0x35, Code::Escape, false},
        {"TAB", 0x30, Code::Tab, false},
        {"BKSP", 0x33, Code::Backspace, false},
        {"FK05", 0x60, Code::F5, false},
        {"FK18", 0x4F, std::nullopt, false},
        {"PGUP", 0x74, Code::PageUp, false},
        {"RGHT", 0x7C, Code::ArrowRight, false},
        {"KP1", 0x53, Code::Digit1, true},
        {"KPDL", 0x41, Code::Period, true},
        {"KPEN", 0x4C, Code::Enter, true},
        {"NMLK", 0x47, Code::Clear, false},
        {"LCTL", 0x3B, Code::ControlLeft, false},
        {"RWIN", 0x36, Code::MetaRight, false},
        {"MUTE", 0xA9, Code::AudioVolumeMute, false},
        {"I172", 0xA2, Code::MediaPlayPause, false},
        {"LSGT", std::nullopt, std::nullopt, false},
        {"AE13", std::nullopt, std::nullopt, false},
        {"ae04", std::nullopt, std::nullopt, false},
        {"", std::nullopt, std::nullopt, false},
    };
    for (const PositionCase& c : cases) {
        auto virtual_key = platform::x11::key_tap_keymap::virtual_key_for_key_name(c.name);
        EXPECT_EQ(virtual_key, c.virtual_key) << c.name;
        EXPECT_EQ(platform::x11::key_tap_keymap::is_keypad_key_name(c.name), c.keypad) << c.name;
        if (virtual_key) {
            EXPECT_EQ(shortcuts::code_for_virtual_key(*virtual_key), c.code) << c.name;
        }
    }
}

// Only symbols that stay on the same key under any layout are resolved; typed characters such as a
// or apostrophe give nullopt.
TEST(KeyTapKeymap, KeysWithoutAPlaceGoBySymbolsNoLayoutMoves)
{
    const SymbolCase cases[] = {
        {{XK_F5}, 0x60, Code::F5},
        {{XK_KP_End, XK_KP_1}, 0x53, Code::Digit1},
        {{XK_ISO_Level3_Shift}, 0x3D, Code::AltRight},
        {{XF86XK_AudioPlay}, 0xA2, Code::MediaPlayPause},
        {{XK_Escape}, 0x35, Code::Escape},
        {{XK_a, XK_A}, std::nullopt, std::nullopt}, // typed characters move with the layout
        {{XK_apostrophe, XK_4}, std::nullopt, std::nullopt},
        {{XK_backslash, XK_underscore}, std::nullopt, std::nullopt},
        {{XK_less, XK_greater}, std::nullopt, std::nullopt},
    };
    for (const SymbolCase& c : cases) {
        auto virtual_key = platform::x11::key_tap_keymap::layout_independent_key_for_keysyms(c.keysyms);
        // front() is safe to call because every case here has at least one symbol.
        EXPECT_EQ(virtual_key, c.virtual_key) << c.keysyms.front();
    }
}

// A keyboard as Xvfb has it: Space 65, Escape 9, 1 on 10 and keypad 1 on
// 87; Shift, Lock (Caps Lock), Control, Mod1 Alt, Mod2 Num Lock, Mod4 Super,
// Mod5 the third level; no key on Mod3.
platform::x11::KeyTable test_keyboard()
{
    // virtual_keys is indexed by X keycode; only the four keys the grab cases use are filled in.
    platform::x11::KeyTable keys;
    keys.virtual_keys[65] = 0x31;
    keys.virtual_keys[9] = 0x35;
    keys.virtual_keys[10] = 0x12;
    keys.virtual_keys[87] = 0x53;
    // One flag per X state bit, in the order Shift, Lock, Control, Mod1 to Mod5. Num Lock on Mod2,
    // the empty Mod3 and the third level on Mod5 stand for no flag.
    keys.state_bit_flag = {platform::event_flags::shift,
                           platform::event_flags::alpha_shift,
                           platform::event_flags::control,
                           platform::event_flags::alternate,
                           0,
                           0,
                           platform::event_flags::command,
                           0};
    // Mod3 is left out since no key sets it, so grabs need no Mod3 variants.
    keys.state_bits_in_use = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod4Mask | Mod5Mask;
    return keys;
}

struct GrabCase {
    const char* name;
    friend void PrintTo(const GrabCase& c, std::ostream* out) { *out << c.name; }
    std::vector<platform::ConsumedKey> consumed;
    std::set<platform::x11::KeyGrab> expected;
};

// Each case lists the consumed keys and the exact set of grabs expected for them.
class KeyGrabs : public ::testing::TestWithParam<GrabCase> {};

TEST_P(KeyGrabs, CoverEveryStateThatStandsForTheModifiers)
{
    EXPECT_EQ(platform::x11::grabs_for(test_keyboard(), GetParam().consumed), GetParam().expected);
}

// The key with `state` and every combination of Caps Lock, Num Lock and the
// third level added.
std::set<platform::x11::KeyGrab> with_locks(std::uint8_t keycode, std::uint16_t state)
{
    // Three bits give 2^3 = 8 combinations, so each key yields eight grabs.
    std::set<platform::x11::KeyGrab> grabs;
    for (unsigned extra :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(Mod5Mask), unsigned(LockMask | Mod2Mask),
          unsigned(LockMask | Mod5Mask), unsigned(Mod2Mask | Mod5Mask), unsigned(LockMask | Mod2Mask | Mod5Mask)})
        grabs.insert({keycode, static_cast<std::uint16_t>(state | extra)});
    return grabs;
}

// a is taken by value, so the caller's set is left unchanged.
std::set<platform::x11::KeyGrab> joined(std::set<platform::x11::KeyGrab> a, const std::set<platform::x11::KeyGrab>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// DigitOnBothKeys gives 16 grabs, eight on keycode 10 and eight on keycode 87. KeyTheKeyboardLacks
// gives none, because no keycode maps to 0x00.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyGrabs,
    ::testing::Values(GrabCase{"ControlSpace", {{0x31, platform::event_flags::control}}, with_locks(65, ControlMask)},
                      GrabCase{"PlainEscape", {{0x35, 0}}, with_locks(9, 0)},
                      GrabCase{"CommandOptionSpace",
                               {{0x31, platform::event_flags::command | platform::event_flags::alternate}},
                               with_locks(65, Mod4Mask | Mod1Mask)},
                      GrabCase{"DigitOnBothKeys",
                               {{0x12, platform::event_flags::shift}, {0x53, platform::event_flags::shift}},
                               joined(with_locks(10, ShiftMask), with_locks(87, ShiftMask))},
                      GrabCase{"KeyTheKeyboardLacks", {{0x00, platform::event_flags::control}}, {}},
                      GrabCase{"Nothing", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
