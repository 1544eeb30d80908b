#include "platform/x11/key_tap_keymap.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <string_view>

namespace platform::x11::key_tap_keymap {

namespace {

struct KeyCodeOf {
    KeySym keysym;
    std::uint16_t virtual_key;
};

// Letters a..z and digits 0..9 in the macOS ANSI layout.
constexpr std::array<std::uint16_t, 26> letter_keys = {
    0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
    0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06,
};
constexpr std::array<std::uint16_t, 10> digit_keys = {0x1D, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19};
constexpr std::array<std::uint16_t, 10> keypad_digit_keys = {0x52, 0x53, 0x54, 0x55, 0x56,
                                                             0x57, 0x58, 0x59, 0x5B, 0x5C};

constexpr KeyCodeOf keypad_keys[] = {
    {XK_KP_Decimal, 0x41}, {XK_KP_Separator, 0x41}, {XK_KP_Multiply, 0x43}, {XK_KP_Add, 0x45},
    {XK_KP_Divide, 0x4B},  {XK_KP_Enter, 0x4C},     {XK_KP_Subtract, 0x4E}, {XK_KP_Equal, 0x51},
};

constexpr KeyCodeOf punctuation_keys[] = {
    {XK_equal, 0x18},      {XK_minus, 0x1B},     {XK_bracketright, 0x1E}, {XK_bracketleft, 0x21},
    {XK_apostrophe, 0x27}, {XK_semicolon, 0x29}, {XK_backslash, 0x2A},    {XK_comma, 0x2B},
    {XK_slash, 0x2C},      {XK_period, 0x2F},    {XK_grave, 0x32},
};

constexpr KeyCodeOf named_keys[] = {
    {XK_Return, 0x24},
    {XK_Tab, 0x30},
    {XK_ISO_Left_Tab, 0x30},
    {XK_space, 0x31},
    {XK_BackSpace, 0x33},
    {XK_Escape, 0x35},
    {XK_Super_R, 0x36},
    {XK_Meta_R, 0x36},
    {XK_Super_L, 0x37},
    {XK_Meta_L, 0x37},
    {XK_Shift_L, 0x38},
    {XK_Caps_Lock, 0x39},
    {XK_Alt_L, 0x3A},
    {XK_Control_L, 0x3B},
    {XK_Shift_R, 0x3C},
    {XK_Alt_R, 0x3D},
    {XK_ISO_Level3_Shift, 0x3D},
    {XK_Control_R, 0x3E},
    {XK_Clear, 0x47},
    {XK_Num_Lock, 0x47},
    {XK_F1, 0x7A},
    {XK_F2, 0x78},
    {XK_F3, 0x63},
    {XK_F4, 0x76},
    {XK_F5, 0x60},
    {XK_F6, 0x61},
    {XK_F7, 0x62},
    {XK_F8, 0x64},
    {XK_F9, 0x65},
    {XK_F10, 0x6D},
    {XK_F11, 0x67},
    {XK_F12, 0x6F},
    {XK_F13, 0x69},
    {XK_F14, 0x6B},
    {XK_F15, 0x71},
    {XK_F16, 0x6A},
    {XK_F17, 0x40},
    {XK_F18, 0x4F},
    {XK_F19, 0x50},
    {XK_F20, 0x5A},
    {XK_Insert, 0x72},
    {XK_Help, 0x72},
    {XK_Home, 0x73},
    {XK_Prior, 0x74},
    {XK_Delete, 0x75},
    {XK_End, 0x77},
    {XK_Next, 0x79},
    {XK_Left, 0x7B},
    {XK_Right, 0x7C},
    {XK_Down, 0x7D},
    {XK_Up, 0x7E},
    // Media keys take the listener's media codes, the volume keys included,
    // so that every media key a shortcut can name is reachable.
    {XF86XK_AudioNext, 0xA0},
    {XF86XK_AudioPrev, 0xA1},
    {XF86XK_AudioPlay, 0xA2},
    {XF86XK_AudioLowerVolume, 0xA5},
    {XF86XK_AudioRaiseVolume, 0xA7},
    {XF86XK_AudioMute, 0xA9},
};

template <std::size_t N>
std::optional<std::uint16_t> find_key(const KeyCodeOf (&table)[N], KeySym keysym)
{
    for (const KeyCodeOf& entry : table) {
        if (entry.keysym == keysym)
            return entry.virtual_key;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> keypad_key(KeySym keysym)
{
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return keypad_digit_keys[keysym - XK_KP_0];
    return find_key(keypad_keys, keysym);
}

std::optional<std::uint16_t> character_key(KeySym keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return letter_keys[keysym - XK_a];
    if (keysym >= XK_A && keysym <= XK_Z)
        return letter_keys[keysym - XK_A];
    if (keysym >= XK_0 && keysym <= XK_9)
        return digit_keys[keysym - XK_0];
    return find_key(punctuation_keys, keysym);
}

std::optional<std::uint16_t> main_key(KeySym keysym)
{
    if (auto key = character_key(keysym))
        return key;
    return find_key(named_keys, keysym);
}

struct KeyAt {
    std::string_view name;
    std::uint16_t virtual_key;
};

// XKB key names (the same in the evdev and xfree86 keycode sets for these
// keys) and the virtual key the US layout has at each place.
constexpr KeyAt positions[] = {
    {"TLDE", 0x32},
    {"AE01", 0x12},
    {"AE02", 0x13},
    {"AE03", 0x14},
    {"AE04", 0x15},
    {"AE05", 0x17},
    {"AE06", 0x16},
    {"AE07", 0x1A},
    {"AE08", 0x1C},
    {"AE09", 0x19},
    {"AE10", 0x1D},
    {"AE11", 0x1B},
    {"AE12", 0x18},
    {"BKSP", 0x33},
    {"TAB", 0x30},
    {"AD01", 0x0C},
    {"AD02", 0x0D},
    {"AD03", 0x0E},
    {"AD04", 0x0F},
    {"AD05", 0x11},
    {"AD06", 0x10},
    {"AD07", 0x20},
    {"AD08", 0x22},
    {"AD09", 0x1F},
    {"AD10", 0x23},
    {"AD11", 0x21},
    {"AD12", 0x1E},
    {"BKSL", 0x2A},
    {"AC12", 0x2A},
    {"RTRN", 0x24},
    {"CAPS", 0x39},
    {"AC01", 0x00},
    {"AC02", 0x01},
    {"AC03", 0x02},
    {"AC04", 0x03},
    {"AC05", 0x05},
    {"AC06", 0x04},
    {"AC07", 0x26},
    {"AC08", 0x28},
    {"AC09", 0x25},
    {"AC10", 0x29},
    {"AC11", 0x27},
    {"LFSH", 0x38},
    {"AB01", 0x06},
    {"AB02", 0x07},
    {"AB03", 0x08},
    {"AB04", 0x09},
    {"AB05", 0x0B},
    {"AB06", 0x2D},
    {"AB07", 0x2E},
    {"AB08", 0x2B},
    {"AB09", 0x2F},
    {"AB10", 0x2C},
    {"RTSH", 0x3C},
    {"LCTL", 0x3B},
    {"LWIN", 0x37},
    {"LALT", 0x3A},
    {"SPCE", 0x31},
    {"RALT", 0x3D},
    {"RWIN", 0x36},
    {"RCTL", 0x3E},
    {"ESC", 0x35},
    {"FK01", 0x7A},
    {"FK02", 0x78},
    {"FK03", 0x63},
    {"FK04", 0x76},
    {"FK05", 0x60},
    {"FK06", 0x61},
    {"FK07", 0x62},
    {"FK08", 0x64},
    {"FK09", 0x65},
    {"FK10", 0x6D},
    {"FK11", 0x67},
    {"FK12", 0x6F},
    {"FK13", 0x69},
    {"FK14", 0x6B},
    {"FK15", 0x71},
    {"FK16", 0x6A},
    {"FK17", 0x40},
    {"FK18", 0x4F},
    {"FK19", 0x50},
    {"FK20", 0x5A},
    {"INS", 0x72},
    {"HELP", 0x72},
    {"HOME", 0x73},
    {"PGUP", 0x74},
    {"DELE", 0x75},
    {"END", 0x77},
    {"PGDN", 0x79},
    {"LEFT", 0x7B},
    {"RGHT", 0x7C},
    {"DOWN", 0x7D},
    {"UP", 0x7E},
    {"NMLK", 0x47},
    {"KPDV", 0x4B},
    {"KPMU", 0x43},
    {"KPSU", 0x4E},
    {"KPAD", 0x45},
    {"KPEN", 0x4C},
    {"KPDL", 0x41},
    {"KPEQ", 0x51},
    {"KP0", 0x52},
    {"KP1", 0x53},
    {"KP2", 0x54},
    {"KP3", 0x55},
    {"KP4", 0x56},
    {"KP5", 0x57},
    {"KP6", 0x58},
    {"KP7", 0x59},
    {"KP8", 0x5B},
    {"KP9", 0x5C},
    // Media keys take the listener's media codes, as their symbols do.
    {"MUTE", 0xA9},
    {"VOL-", 0xA5},
    {"VOL+", 0xA7},
    {"I171", 0xA0},
    {"I172", 0xA2},
    {"I173", 0xA1},
};

const KeyAt* position_of(std::string_view name)
{
    for (const KeyAt& entry : positions) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

} // namespace

bool is_keypad_keysym(KeySym keysym) { return keypad_key(keysym).has_value(); }

std::optional<std::uint16_t> virtual_key_for_keysyms(std::span<const KeySym> keysyms)
{
    for (KeySym keysym : keysyms) {
        if (auto key = keypad_key(keysym))
            return key;
    }
    for (KeySym keysym : keysyms) {
        if (auto key = main_key(keysym))
            return key;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> virtual_key_for_key_name(std::string_view name)
{
    if (const KeyAt* at = position_of(name))
        return at->virtual_key;
    return std::nullopt;
}

bool is_keypad_key_name(std::string_view name) { return position_of(name) != nullptr && name.starts_with("KP"); }

std::optional<std::uint16_t> layout_independent_key_for_keysyms(std::span<const KeySym> keysyms)
{
    for (KeySym keysym : keysyms) {
        if (character_key(keysym))
            return std::nullopt;
    }
    for (KeySym keysym : keysyms) {
        if (auto key = keypad_key(keysym))
            return key;
    }
    for (KeySym keysym : keysyms) {
        if (auto key = find_key(named_keys, keysym))
            return key;
    }
    return std::nullopt;
}

EventFlags modifier_flag_for_keysym(KeySym keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return event_flags::shift;
    case XK_Control_L:
    case XK_Control_R:
        return event_flags::control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return event_flags::alternate;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return event_flags::command;
    case XK_Caps_Lock:
        return event_flags::alpha_shift;
    default:
        return 0;
    }
}

} // namespace platform::x11::key_tap_keymap
