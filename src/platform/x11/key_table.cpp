/*
 * Builds a KeyTable for an X display. For each keycode it records the virtual key, whether it is a
 * keypad key and its modifier flag. It also records the event flag of each state bit and which
 * bits have keys. read_key_table combines the core keyboard mapping, the XKB key names with
 * aliases and the modifier mapping. grabs_for turns consumed keys into keycode and state pairs to
 * grab, with flags_of_state reading raw states through the same table.
 */
#include "platform/x11/key_table.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "platform/x11/key_tap_keymap.h"

namespace platform::x11 {

namespace {

using key_tap_keymap::KeySym;

// Only these flags must match a consumed key; others, such as alpha_shift, may be in any state.
constexpr EventFlags modifier_flags =
    event_flags::shift | event_flags::control | event_flags::alternate | event_flags::command;

EventFlags modifier_flag_of(std::span<const KeySym> symbols)
{
    for (KeySym keysym : symbols) {
        if (EventFlags flag = key_tap_keymap::modifier_flag_for_keysym(keysym))
            return flag;
    }
    return 0;
}

// A name that fills all XkbKeyNameLength bytes has no terminating NUL, hence strnlen.
std::string_view name_text(const char (&name)[XkbKeyNameLength])
{
    return std::string_view(name, strnlen(name, XkbKeyNameLength));
}

// Each keycode's XKB names: its own first, then its aliases. Empty without XKB.
std::vector<std::vector<std::string_view>> key_names(XkbDescPtr xkb)
{
    // One slot per possible keycode, so every keycode below keycode_slots indexes it even when XKB
    // gave nothing.
    std::vector<std::vector<std::string_view>> names(keycode_slots);
    if (xkb == nullptr || xkb->names == nullptr || xkb->names->keys == nullptr)
        return names;
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code && keycode < keycode_slots; ++keycode) {
        std::string_view own = name_text(xkb->names->keys[keycode].name);
        if (own.empty())
            continue;
        names[keycode].push_back(own);
        for (int i = 0; xkb->names->key_aliases != nullptr && i < xkb->names->num_key_aliases; ++i) {
            const XkbKeyAliasRec& alias = xkb->names->key_aliases[i];
            if (name_text(alias.real) == own)
                names[keycode].push_back(name_text(alias.alias));
        }
    }
    return names;
}

// The key's place decides; a key with no place of ours goes by symbols that
// no layout moves.
void read_key(KeyTable& table, int keycode, std::span<const std::string_view> names, std::span<const KeySym> symbols)
{
    // The first name with a known place wins, the own name before aliases.
    for (std::string_view name : names) {
        if (auto key = key_tap_keymap::virtual_key_for_key_name(name)) {
            table.virtual_keys[keycode] = key;
            table.keypad[keycode] = key_tap_keymap::is_keypad_key_name(name);
            break;
        }
    }
    // The fallback can still leave a key with no virtual key; grabs_for then never grabs it.
    if (!table.virtual_keys[keycode]) {
        table.virtual_keys[keycode] = key_tap_keymap::layout_independent_key_for_keysyms(symbols);
        table.keypad[keycode] = std::ranges::any_of(symbols, key_tap_keymap::is_keypad_keysym);
    }
    table.modifier_flag[keycode] = modifier_flag_of(symbols);
}

} // namespace

KeyTable read_key_table(Display* display)
{
    KeyTable table;
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    // E.g. keycodes 8 to 255 give 248 rows of per_keycode symbols.
    int count = max_keycode - min_keycode + 1;
    int per_keycode = 0;
    KeySym* keysyms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode), count, &per_keycode);
    auto symbols_of = [&](int keycode) {
        if (keysyms == nullptr || keycode < min_keycode || keycode > max_keycode)
            return std::span<const KeySym>();
        return std::span<const KeySym>(keysyms + (keycode - min_keycode) * per_keycode,
                                       static_cast<std::size_t>(per_keycode));
    };

    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    // Without names the table is still built, every key then decided by its symbols.
    if (xkb != nullptr && XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) != Success) {
        XkbFreeKeyboard(xkb, 0, True);
        xkb = nullptr;
    }
    auto names = key_names(xkb);
    for (int keycode = min_keycode; keycode <= max_keycode && keycode < keycode_slots; ++keycode)
        read_key(table, keycode, names[keycode], symbols_of(keycode));
    // Freed only now: the name views used in the loop point into this description.
    if (xkb != nullptr)
        XkbFreeKeyboard(xkb, 0, True);

    // Shift, Lock and Control are fixed rows; Mod1..Mod5 mean what their keys say.
    table.state_bit_flag[ShiftMapIndex] = event_flags::shift;
    table.state_bit_flag[LockMapIndex] = event_flags::alpha_shift;
    table.state_bit_flag[ControlMapIndex] = event_flags::control;
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int row = 0; row < state_bits; ++row) {
            for (int i = 0; i < modifiers->max_keypermod; ++i) {
                KeyCode keycode = modifiers->modifiermap[row * modifiers->max_keypermod + i];
                if (keycode == 0)
                    continue;
                table.state_bits_in_use |= 1u << row;
                // For Mod1..Mod5, the first keycode whose symbols give a modifier flag sets the
                // row's flag; later keycodes are tried only while it is still 0.
                if (row >= Mod1MapIndex && table.state_bit_flag[row] == 0)
                    table.state_bit_flag[row] = modifier_flag_of(symbols_of(keycode));
            }
        }
        XFreeModifiermap(modifiers);
    }
    if (keysyms != nullptr)
        XFree(keysyms);
    return table;
}

EventFlags flags_of_state(const KeyTable& keys, unsigned state)
{
    EventFlags flags = 0;
    for (int bit = 0; bit < state_bits; ++bit) {
        if (state & (1u << bit))
            flags |= keys.state_bit_flag[bit];
    }
    return flags;
}

std::set<KeyGrab> grabs_for(const KeyTable& keys, std::span<const ConsumedKey> consumed)
{
    std::map<std::uint16_t, std::vector<std::uint8_t>> keycodes_of;
    for (int keycode = 0; keycode < keycode_slots; ++keycode) {
        if (keys.virtual_keys[keycode])
            keycodes_of[*keys.virtual_keys[keycode]].push_back(static_cast<std::uint8_t>(keycode));
    }
    std::set<KeyGrab> grabs;
    for (unsigned state = 0; state < (1u << state_bits); ++state) {
        // States with a bit that no key can set are skipped; with only Shift, Lock, Control and
        // Mod1 in use, 16 states remain.
        if ((state & ~keys.state_bits_in_use) != 0)
            continue;
        // Example: with Lock in use and giving alpha_shift, a key consumed with control alone
        // matches both 0x4 and 0x6, so it is grabbed with Caps Lock on as well as off.
        EventFlags held = flags_of_state(keys, state) & modifier_flags;
        for (const ConsumedKey& key : consumed) {
            auto found = keycodes_of.find(key.virtual_key);
            if (key.modifiers != held || found == keycodes_of.end())
                continue;
            for (std::uint8_t keycode : found->second)
                grabs.insert({keycode, static_cast<std::uint16_t>(state)});
        }
    }
    return grabs;
}

} // namespace platform::x11
