#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shortcuts/shortcut_config.h"

namespace shortcuts {

// The forms this subsystem's diagnostic lines print values in, e.g.
// "Shortcut { modifiers: Some(Modifiers(2)), code: Space }". For people only.
std::string printed(Code code);
std::string printed(Modifiers modifiers);
std::string printed(const std::vector<Code>& codes);
std::string printed(const Shortcut& shortcut);
std::string printed(const ShortcutConfig& config);

template <class T>
std::string printed(const std::optional<T>& value)
{
    return value ? "Some(" + printed(*value) + ")" : std::string("None");
}

} // namespace shortcuts
