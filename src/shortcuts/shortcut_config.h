#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/utilities/guarded.h"
#include "shortcuts/code.h"

namespace shortcuts {

// Bit set: 1 Shift, 2 Control, 4 Option, 8 Command. Other bits mean nothing
// but are kept and compared like the rest.
struct Modifiers {
    static constexpr unsigned shift = 1;
    static constexpr unsigned control = 2;
    static constexpr unsigned option = 4;
    static constexpr unsigned command = 8;

    unsigned bits = 0;

    constexpr bool has(unsigned bit) const { return (bits & bit) != 0; }
    friend bool operator==(Modifiers, Modifiers) = default;
};

// What the key listener matches: absent modifiers mean "no modifier held".
struct Shortcut {
    std::optional<Modifiers> modifiers;
    Code code{};
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The stored and displayed shortcut. A default-constructed value is the
// default shortcut, Control+Space.
struct ShortcutConfig {
    std::optional<Modifiers> modifiers = Modifiers{Modifiers::control};
    Code code = Code::Space;
    std::optional<std::vector<Code>> additional_codes;

    Shortcut shortcut() const { return {modifiers, code}; }
    friend bool operator==(const ShortcutConfig&, const ShortcutConfig&) = default;
};

struct ShortcutManager : platform::SharedGuarded<ShortcutConfig> {
    using platform::SharedGuarded<ShortcutConfig>::SharedGuarded;
};

// shortcut.json in the lirra folder of the data home, after creating that
// folder; nothing when no folder can be named or created.
std::optional<std::filesystem::path> get_config_path();

// Reads shortcut.json; falls back to Control+Space. Never fails and never
// writes the file.
ShortcutConfig load_shortcut_config();

} // namespace shortcuts
