// X key symbols as the key tap translates them, followed through the
// listener's own key table.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "platform/key_tap_keymap.h"
#include "shortcuts/key_callback.h"

namespace {

using platform::key_tap_keymap::KeySym;
using shortcuts::Code;

struct SymbolCase {
    std::vector<KeySym> keysyms; // one keycode's symbols, level order
    std::optional<std::uint16_t> virtual_key;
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
        std::string symbols;
        for (KeySym keysym : c.keysyms)
            symbols += std::to_string(keysym) + " ";
        auto virtual_key = platform::key_tap_keymap::virtual_key_for_keysyms(c.keysyms);
        EXPECT_EQ(virtual_key, c.virtual_key) << symbols;
        if (virtual_key) {
            EXPECT_EQ(shortcuts::code_for_virtual_key(*virtual_key), c.code) << symbols;
        }
    }
}

TEST(KeyTapKeymap, ModifierKeysAndTheirFlags)
{
    const std::pair<KeySym, platform::EventFlags> cases[] = {
        {XK_Shift_L, platform::event_flags::shift},      {XK_Shift_R, platform::event_flags::shift},
        {XK_Control_L, platform::event_flags::control},  {XK_Control_R, platform::event_flags::control},
        {XK_Alt_L, platform::event_flags::alternate},    {XK_Meta_R, platform::event_flags::alternate},
        {XK_Super_L, platform::event_flags::command},    {XK_Hyper_L, platform::event_flags::command},
        {XK_Caps_Lock, platform::event_flags::alpha_shift}, {XK_Num_Lock, 0},
        {XK_ISO_Level3_Shift, 0},                        {XK_a, 0},
    };
    for (auto [keysym, flag] : cases)
        EXPECT_EQ(platform::key_tap_keymap::modifier_flag_for_keysym(keysym), flag) << keysym;
}

} // namespace
