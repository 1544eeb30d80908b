/*
 * Renders codes, modifier bits, code lists, shortcuts and configs as text for diagnostic lines,
 * each form built from the smaller ones and optional values wrapped by the header's template.
 */
#include "shortcuts/printed_forms.h"

namespace shortcuts {

std::string printed(Code code) { return std::string(code_name(code)); }

// The raw bit value, e.g. bits 2 print as Modifiers(2).
std::string printed(Modifiers modifiers) { return "Modifiers(" + std::to_string(modifiers.bits) + ")"; }

std::string printed(const std::vector<Code>& codes)
{
    // An empty list prints [], two codes e.g. [KeyA, Space].
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += printed(codes[i]);
    }
    return text + "]";
}

std::string printed(const Shortcut& shortcut)
{
    // Optional modifiers go through the template, giving Some(...) or None.
    return "Shortcut { modifiers: " + printed(shortcut.modifiers) + ", code: " + printed(shortcut.code) + " }";
}

std::string printed(const ShortcutConfig& config)
{
    return "ShortcutConfig { modifiers: " + printed(config.modifiers) + ", code: " + printed(config.code)
           + ", additional_codes: " + printed(config.additional_codes) + " }";
}

} // namespace shortcuts
