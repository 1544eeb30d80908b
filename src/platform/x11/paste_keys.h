#pragma once
// The two keys of the synthesised Control+V, taken from the keymap as it is
// at the moment of the paste. A keymap replaced by a virtual keyboard, a
// remote-input tool or xmodmap may lack a Control key or a key that types
// "v": the missing one is then bound to a spare key code for the length of
// the paste, as XTEST tools do, and the keymap is put back afterwards.

#include <X11/Xlib.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

class PasteKeys {
public:
    // Error: why there is no Control or V to press.
    static std::expected<std::unique_ptr<PasteKeys>, std::string> take(Display* display);
    ~PasteKeys();
    PasteKeys(const PasteKeys&) = delete;
    PasteKeys& operator=(const PasteKeys&) = delete;

    KeyCode control() const { return m_control; }
    KeyCode v() const { return m_v; }

    // Whether the keymap was changed. The focused client reads a key's
    // symbols when it handles the key: the keymap is to be put back only
    // once it has.
    bool bound_any() const { return !m_bound.empty(); }
    // Puts the keymap back as it was (also when the keys go away).
    void restore();

private:
    explicit PasteKeys(Display* display) : m_display(display) {}
    bool bind(KeyCode key, KeySym keysym);
    bool bind_control(KeyCode key);

    Display* m_display;
    KeyCode m_control = 0;
    KeyCode m_v = 0;
    std::vector<KeyCode> m_bound;
    // The modifier map before Control was bound, to be set again.
    XModifierKeymap* m_original_modifiers = nullptr;
};

} // namespace platform::x11
