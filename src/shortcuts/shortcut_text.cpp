/*
 * Converts between the "+"-joined text form of a shortcut and ShortcutConfig, and holds the table
 * of reserved system shortcuts. parse_shortcut_text splits the text on "+" and trims each part. It
 * ORs modifier parts into a bit set and turns every other part into a Code through key_of_part,
 * which tries a single letter or digit, then recognised_parts, then key_to_code. The first key
 * becomes the main code and the rest become additional codes, and each step prints a line.
 * shortcut_display_text goes the other way, and is_reserved compares a whole config against the
 * reserved table.
 */
#include "shortcuts/shortcut_text.h"

#include <array>
#include <optional>
#include <utility>

#include "platform/utilities/console.h"
#include "platform/utilities/text.h"
#include "shortcuts/printed_forms.h"

namespace shortcuts {

namespace {

// A name-to-code pair for the lookup tables below.
struct NamedKey {
    std::string_view name;
    Code code;
};

// The sign and the word are both accepted when parsing; only the sign is used for display.
struct ModifierPart {
    std::string_view sign;
    std::string_view word;
    unsigned bit;
};

// The order is the display order of the signs.
constexpr std::array<ModifierPart, 4> modifier_parts = {{
    {"⌘", "Command", Modifiers::command},
    {"⇧", "Shift", Modifiers::shift},
    {"⌥", "Alt", Modifiers::option},
    {"⌃", "Control", Modifiers::control},
}};

// Multi-character parts the text parser knows without the fallback.
// clang-format off
constexpr std::array<NamedKey, 29> recognised_parts = {{
    {"F1", Code::F1}, {"F2", Code::F2}, {"F3", Code::F3}, {"F4", Code::F4}, {"F5", Code::F5}, {"F6", Code::F6},
    {"F7", Code::F7}, {"F8", Code::F8}, {"F9", Code::F9}, {"F10", Code::F10}, {"F11", Code::F11},
    {"F12", Code::F12}, {"Tab", Code::Tab}, {"Esc", Code::Escape}, {"Escape", Code::Escape},
    {"←", Code::ArrowLeft}, {"→", Code::ArrowRight}, {"↑", Code::ArrowUp}, {"↓", Code::ArrowDown},
    {"Space", Code::Space}, {"Enter", Code::Enter}, {"Home", Code::Home}, {"End", Code::End},
    {"PageUp", Code::PageUp}, {"PageDown", Code::PageDown}, {"Delete", Code::Delete},
    {"Insert", Code::Insert}, {"CapsLock", Code::CapsLock}, {"Backspace", Code::Backspace},
}};
// clang-format on

// clang-format off
constexpr std::array<NamedKey, 32> key_to_code_names = {{
    {"Space", Code::Space}, {"Enter", Code::Enter}, {"Tab", Code::Tab}, {"Escape", Code::Escape},
    {"Esc", Code::Escape}, {"ArrowLeft", Code::ArrowLeft}, {"←", Code::ArrowLeft},
    {"ArrowRight", Code::ArrowRight}, {"→", Code::ArrowRight}, {"ArrowUp", Code::ArrowUp},
    {"↑", Code::ArrowUp}, {"ArrowDown", Code::ArrowDown}, {"↓", Code::ArrowDown},
    {"F1", Code::F1}, {"F2", Code::F2}, {"F3", Code::F3}, {"F4", Code::F4}, {"F5", Code::F5}, {"F6", Code::F6},
    {"F7", Code::F7}, {"F8", Code::F8}, {"F9", Code::F9}, {"F10", Code::F10}, {"F11", Code::F11},
    {"F12", Code::F12}, {"Backspace", Code::Backspace}, {"Delete", Code::Delete}, {"Home", Code::Home},
    {"End", Code::End}, {"PageUp", Code::PageUp}, {"PageDown", Code::PageDown}, {"CapsLock", Code::CapsLock},
}};
// clang-format on

constexpr Modifiers command{Modifiers::command};
constexpr Modifiers command_shift{Modifiers::command | Modifiers::shift};
constexpr Modifiers control{Modifiers::control};

// Every entry has no additional codes, so a config matches only while additional_codes is absent;
// an empty vector does not match. The Escape entry has no modifiers at all.
const std::array<ShortcutConfig, 23> reserved = {{
    {command, Code::KeyC, std::nullopt},         {command, Code::KeyV, std::nullopt},
    {command, Code::KeyX, std::nullopt},         {command, Code::KeyA, std::nullopt},
    {command, Code::KeyZ, std::nullopt},         {command, Code::KeyQ, std::nullopt},
    {command, Code::KeyW, std::nullopt},         {command, Code::KeyM, std::nullopt},
    {command, Code::KeyH, std::nullopt},         {command, Code::Tab, std::nullopt},
    {command_shift, Code::Tab, std::nullopt},    {command_shift, Code::Digit3, std::nullopt},
    {command_shift, Code::Digit4, std::nullopt}, {command_shift, Code::Digit5, std::nullopt},
    {command, Code::Space, std::nullopt},        {command_shift, Code::KeyN, std::nullopt},
    {control, Code::ArrowUp, std::nullopt},      {control, Code::ArrowDown, std::nullopt},
    {control, Code::ArrowLeft, std::nullopt},    {control, Code::ArrowRight, std::nullopt},
    {command, Code::KeyT, std::nullopt},         {command, Code::KeyL, std::nullopt},
    {std::nullopt, Code::Escape, std::nullopt},
}};

// Linear scan with an exact, case-sensitive compare; the first matching entry wins.
template <std::size_t N>
std::optional<Code> find_named(const std::array<NamedKey, N>& table, std::string_view name)
{
    for (const NamedKey& entry : table) {
        if (entry.name == name)
            return entry.code;
    }
    return std::nullopt;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change; every other byte is returned as it is.
char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Relies on letter codes being consecutive from KeyA. For example, 'c' becomes KeyA plus 2, which
// is KeyC.
Code letter_code(char letter) { return static_cast<Code>(code_index(Code::KeyA) + (to_upper(letter) - 'A')); }
// Relies on digit codes being consecutive from Digit0. For example, '7' becomes Digit0 plus 7.
Code digit_code(char digit) { return static_cast<Code>(code_index(Code::Digit0) + (digit - '0')); }

// Splits at every '+', so "" gives one empty part, "Command++K" gives an empty middle part, and no
// part can be the '+' key itself. Each part is trimmed: "⌘ + K" gives "⌘" and "K".
std::vector<std::string_view> split_parts(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t plus = text.find('+');
        parts.push_back(platform::trim_unicode_whitespace(text.substr(0, plus)));
        if (plus == std::string_view::npos)
            return parts;
        text.remove_prefix(plus + 1);
    }
}

// Matches the sign or the word exactly, so "shift" in lower case is not a modifier.
std::optional<unsigned> modifier_bit(std::string_view part)
{
    for (const ModifierPart& modifier : modifier_parts) {
        if (part == modifier.sign || part == modifier.word)
            return modifier.bit;
    }
    return std::nullopt;
}

std::string unknown_key_error(std::string_view part) { return "Unknown key in shortcut: '" + std::string(part) + "'"; }

// The key a non-modifier part stands for, with the notice the part calls for.
// A part that names no key is an error: grabbing a stand-in key instead would
// take that key away from every other application.
std::expected<Code, std::string> key_of_part(std::string_view part)
{
    // A single letter of either case is taken, and the mapping is printed.
    if (part.size() == 1 && is_ascii_letter(part[0])) {
        Code code = letter_code(part[0]);
        platform::print_line("Letter key mapped: '" + std::string(part) + "' -> '" + std::string(code_name(code))
                             + "'");
        return code;
    }
    // Digits are taken without a notice.
    if (part.size() == 1 && is_ascii_digit(part[0]))
        return digit_code(part[0]);
    // Any other single ASCII character, such as "-" or "/", is refused with a printed notice.
    if (part.size() == 1 && static_cast<unsigned char>(part[0]) < 0x80) {
        platform::print_line("Special character not handled: '" + std::string(part) + "'");
        return std::unexpected(unknown_key_error(part));
    }
    // Multi-character parts and single non-ASCII characters, such as "←", reach the tables. Names
    // like "ArrowLeft" are not in recognised_parts and go on to the fallback.
    if (auto code = find_named(recognised_parts, part))
        return *code;
    platform::print_line("Using key_to_code fallback for: '" + std::string(part) + "'");
    // key_to_code's letter branch takes only upper case, but single letters never get this far.
    if (auto code = key_to_code(part))
        return *code;
    return std::unexpected(unknown_key_error(part));
}

// Prints the error, then returns it unchanged as the failure.
std::unexpected<std::string> refused(std::string error)
{
    platform::print_line(error);
    return std::unexpected(std::move(error));
}

// The first branch relies on letters and digits coming before every other Code and having names
// that end in their character. For example, "KeyA" gives "A" and "Digit0" gives "0".
std::string_view main_key_display_name(Code code)
{
    std::string_view name = code_name(code);
    if (code <= Code::Digit9) // "KeyA" -> "A", "Digit0" -> "0"
        return name.substr(name.size() - 1);
    // Function keys keep their name, e.g. "F5".
    if (code >= Code::F1 && code <= Code::F12)
        return name;
    switch (code) {
    case Code::Space:
        return "Space";
    case Code::Enter:
        return "Enter";
    case Code::Tab:
        return "Tab";
    case Code::Escape:
        return "Esc";
    case Code::ArrowLeft:
        return "←";
    case Code::ArrowRight:
        return "→";
    case Code::ArrowUp:
        return "↑";
    case Code::ArrowDown:
        return "↓";
    case Code::Backspace:
    case Code::Delete:
    case Code::Home:
    case Code::End:
    case Code::PageUp:
    case Code::PageDown:
    case Code::CapsLock:
        return code_name(code);
    case Code::AudioVolumeUp:
        return "VolumeUp";
    case Code::AudioVolumeDown:
        return "VolumeDown";
    case Code::AudioVolumeMute:
        return "VolumeMute";
    case Code::MediaPlayPause:
        return "PlayPause";
    case Code::MediaTrackNext:
        return "NextTrack";
    case Code::MediaTrackPrevious:
        return "PrevTrack";
    // Any code not listed shows as "Unknown".
    default:
        return "Unknown";
    }
}

// Further keys show only letters and digits.
std::string_view further_key_display_name(Code code)
{
    // Any code other than a letter or digit shows as "Unknown" when it is a further key.
    if (code <= Code::Digit9)
        return main_key_display_name(code);
    return "Unknown";
}

} // namespace

// Only upper-case single letters are taken here, so "a" finds nothing, because the table holds no
// single letters.
std::optional<Code> key_to_code(std::string_view name)
{
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z')
        return letter_code(name[0]);
    if (name.size() == 1 && is_ascii_digit(name[0]))
        return digit_code(name[0]);
    return find_named(key_to_code_names, name);
}

std::expected<ShortcutConfig, std::string> parse_shortcut_text(std::string_view text)
{
    platform::print_line("Parsing shortcut string: '" + std::string(text) + "'");
    // Repeated modifiers simply OR again, so "Shift+Shift+K" equals "Shift+K". Modifier parts may
    // also come after keys: "K+Command" reads as Command+K.
    unsigned modifiers = 0;
    std::vector<Code> keys;
    for (std::string_view part : split_parts(text)) {
        platform::print_line("Parsing shortcut part: '" + std::string(part) + "'");
        if (auto bit = modifier_bit(part)) {
            modifiers |= *bit;
            continue;
        }
        // An empty part comes from "" or from a trailing or doubled '+', e.g. "Command+".
        if (part.empty())
            return refused("Empty part in shortcut: '" + std::string(text) + "'");
        auto key = key_of_part(part);
        if (!key)
            return refused(key.error());
        keys.push_back(*key);
    }
    // A text made only of modifiers, e.g. "Command+Shift", has no key and is refused.
    if (keys.empty())
        return refused("No key in shortcut: '" + std::string(text) + "'");
    platform::print_line("Parsed keys: " + printed(keys));

    ShortcutConfig config;
    // Zero bits are stored as absent rather than Modifiers{0}, so a bare "Esc" compares equal to
    // the reserved Escape entry.
    config.modifiers = modifiers == 0 ? std::nullopt : std::optional(Modifiers{modifiers});
    config.code = keys.front();
    // With one key, additional_codes stays absent, so the result can equal reserved entries and
    // the default config.
    if (keys.size() > 1)
        config.additional_codes = std::vector<Code>(keys.begin() + 1, keys.end());
    platform::print_line("Final shortcut config: " + printed(config));
    return config;
}

// For example, bits 9 with KeyA give the parts "⌘", "⇧" and "A", hence "⌘+⇧+A". Only the four
// known bits get a sign; absent modifiers and zero bits both show none.
std::string shortcut_display_text(const ShortcutConfig& config)
{
    std::vector<std::string_view> parts;
    if (config.modifiers) {
        for (const ModifierPart& modifier : modifier_parts) {
            if (config.modifiers->has(modifier.bit))
                parts.push_back(modifier.sign);
        }
    }
    parts.push_back(main_key_display_name(config.code));
    if (config.additional_codes) {
        for (Code code : *config.additional_codes)
            parts.push_back(further_key_display_name(code));
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += "+";
        text += parts[i];
    }
    return text;
}

// A view of the static table, which lives for the whole run.
std::span<const ShortcutConfig> reserved_shortcuts() { return reserved; }

// Bits must match exactly, so Command+Option+C is not reserved even though Command+C is.
bool is_reserved(const ShortcutConfig& config)
{
    for (const ShortcutConfig& entry : reserved) {
        if (entry == config)
            return true;
    }
    return false;
}

} // namespace shortcuts
