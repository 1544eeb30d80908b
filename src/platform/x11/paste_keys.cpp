#include "platform/x11/paste_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>

namespace platform::x11 {

namespace {

using namespace std::chrono_literals;

// The server refuses a new modifier map while a modifier key is down.
constexpr auto busy_modifiers_wait = 500ms;
constexpr auto retry_interval = 10ms;

struct KeyboardDeleter {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};
using KeyboardPtr = std::unique_ptr<XkbDescRec, KeyboardDeleter>;

struct ModifiersDeleter {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};
using ModifiersPtr = std::unique_ptr<XModifierKeymap, ModifiersDeleter>;

int current_group(Display* display)
{
    XkbStateRec state{};
    return XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
}

// The group a key is read in while `group` is the keyboard's, by the key's
// own rule for groups it does not have.
int effective_group(XkbDescPtr keyboard, KeyCode key, int group)
{
    const int groups = XkbKeyNumGroups(keyboard, key);
    if (groups == 0)
        return -1;
    if (group < groups)
        return group;
    const unsigned char info = XkbKeyGroupInfo(keyboard, key);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
        return groups - 1;
    case XkbRedirectIntoRange:
        return XkbOutOfRangeGroupNumber(info) < groups ? XkbOutOfRangeGroupNumber(info) : 0;
    default:
        return group % groups;
    }
}

// What the key types with no modifier held, in the keyboard's group.
KeySym unshifted_symbol(XkbDescPtr keyboard, KeyCode key, int group)
{
    const int read_in = effective_group(keyboard, key, group);
    return read_in < 0 ? NoSymbol : XkbKeySymEntry(keyboard, key, 0, read_in);
}

std::vector<KeyCode> modifier_row(const XModifierKeymap& map, int modifier)
{
    std::vector<KeyCode> keys;
    for (int slot = 0; slot < map.max_keypermod; ++slot)
        if (KeyCode key = map.modifiermap[modifier * map.max_keypermod + slot]; key != 0)
            keys.push_back(key);
    return keys;
}

// A key that both is Control (its symbol gives it the modifier's action) and
// sits in the Control row of the modifier map (which names the modifier).
std::optional<KeyCode> find_control(XkbDescPtr keyboard, const XModifierKeymap& map, int group)
{
    const std::vector<KeyCode> row = modifier_row(map, ControlMapIndex);
    for (KeySym wanted : {XK_Control_L, XK_Control_R})
        for (KeyCode key : row)
            if (unshifted_symbol(keyboard, key, group) == wanted)
                return key;
    return std::nullopt;
}

// The key that types "v" in the layout in use now, else one that types it
// in another layout (applications match Control+V there too).
std::optional<KeyCode> find_v(XkbDescPtr keyboard, int group)
{
    for (int key = keyboard->min_key_code; key <= keyboard->max_key_code; ++key)
        if (unshifted_symbol(keyboard, static_cast<KeyCode>(key), group) == XK_v)
            return static_cast<KeyCode>(key);
    for (int key = keyboard->min_key_code; key <= keyboard->max_key_code; ++key)
        for (int other = 0; other < XkbKeyNumGroups(keyboard, key); ++other)
            if (XkbKeySymEntry(keyboard, key, 0, other) == XK_v)
                return static_cast<KeyCode>(key);
    return std::nullopt;
}

// A key code with no symbols, no modifier, not down and not taken yet;
// from the top of the range, where keyboards have no keys.
std::optional<KeyCode> spare_key(Display* display, XkbDescPtr keyboard, const XModifierKeymap& map,
                                 const std::vector<KeyCode>& taken)
{
    std::array<char, 32> down{};
    XQueryKeymap(display, down.data());
    std::vector<KeyCode> modifiers;
    for (int modifier = 0; modifier < 8; ++modifier)
        std::ranges::copy(modifier_row(map, modifier), std::back_inserter(modifiers));
    for (int key = keyboard->max_key_code; key >= keyboard->min_key_code; --key) {
        const auto code = static_cast<KeyCode>(key);
        if (XkbKeyNumGroups(keyboard, key) == 0 && ((down[key / 8] >> (key % 8)) & 1) == 0
            && std::ranges::find(modifiers, code) == modifiers.end() && std::ranges::find(taken, code) == taken.end())
            return code;
    }
    return std::nullopt;
}

bool set_modifier_map(Display* display, XModifierKeymap* map)
{
    const auto deadline = std::chrono::steady_clock::now() + busy_modifiers_wait;
    for (;;) {
        const int result = XSetModifierMapping(display, map);
        if (result == MappingSuccess)
            return true;
        if (result != MappingBusy || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(retry_interval);
    }
}

} // namespace

std::expected<std::unique_ptr<PasteKeys>, std::string> PasteKeys::take(Display* display)
{
    std::unique_ptr<PasteKeys> keys(new PasteKeys(display));
    KeyboardPtr keyboard(XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd));
    ModifiersPtr modifiers(XGetModifierMapping(display));
    if (!keyboard || !modifiers)
        return std::unexpected(std::string("the keymap cannot be read"));
    const int group = current_group(display);

    std::optional<KeyCode> control = find_control(keyboard.get(), *modifiers, group);
    if (!control) {
        control = spare_key(display, keyboard.get(), *modifiers, keys->m_bound);
        if (!control || !keys->bind_control(*control))
            return std::unexpected(std::string("no key of the keyboard is Control, and no spare key could be bound "
                                               "to it"));
    }
    std::optional<KeyCode> v = find_v(keyboard.get(), group);
    if (!v) {
        v = spare_key(display, keyboard.get(), *modifiers, keys->m_bound);
        if (!v || !keys->bind(*v, XK_v))
            return std::unexpected(std::string("no key of the keyboard layout types \"v\", and no spare key could "
                                               "be bound to it"));
    }
    XSync(display, False);
    keys->m_control = *control;
    keys->m_v = *v;
    return keys;
}

bool PasteKeys::bind(KeyCode key, KeySym keysym)
{
    m_bound.push_back(key);
    XChangeKeyboardMapping(m_display, key, 1, &keysym, 1);
    return true;
}

// The key joins the Control row before it gets its symbol: the server
// derives the key's action from both when the symbol arrives.
bool PasteKeys::bind_control(KeyCode key)
{
    m_original_modifiers = XGetModifierMapping(m_display);
    ModifiersPtr changed(XGetModifierMapping(m_display));
    if (m_original_modifiers == nullptr || !changed)
        return false;
    changed.reset(XInsertModifiermapEntry(changed.release(), key, ControlMapIndex));
    if (!set_modifier_map(m_display, changed.get()))
        return false;
    return bind(key, XK_Control_L);
}

void PasteKeys::restore()
{
    KeySym nothing = NoSymbol;
    for (KeyCode key : m_bound)
        XChangeKeyboardMapping(m_display, key, 1, &nothing, 1);
    m_bound.clear();
    if (m_original_modifiers != nullptr) {
        (void)set_modifier_map(m_display, m_original_modifiers);
        XFreeModifiermap(m_original_modifiers);
        m_original_modifiers = nullptr;
    }
    XSync(m_display, False);
}

PasteKeys::~PasteKeys() { restore(); }

} // namespace platform::x11
