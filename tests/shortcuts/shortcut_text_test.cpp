/*
 * Checks the shortcut-text functions of the shortcuts library. parse_shortcut_text turns text such
 * as "⌘+C" into a ShortcutConfig or an error message, and is_reserved tells whether a config is
 * one of reserved_shortcuts. shortcut_display_text turns a stored config back into text, and
 * key_to_code maps a single key name. The parser prints a trace of each part on stdout, so tests
 * capture that stream, either to check the trace or only to keep it out of the test log. The
 * round-trip test feeds the display text straight back into the parser, as the page does.
 */
#include <gtest/gtest.h>

#include "shortcuts/printed_forms.h"
#include "shortcuts/shortcut_text.h"
#include "support/test_env.h"

namespace {

using shortcuts::Code;
using shortcuts::Modifiers;
using shortcuts::ShortcutConfig;
using test_env::CapturedOutput;

// Takes the modifiers as a raw bit value or none. An absent modifier set and an empty one (0) make
// different configs, and is_reserved tells them apart, as the Escape checks at the end show.
ShortcutConfig config(std::optional<unsigned> modifiers, Code code,
                      std::optional<std::vector<Code>> additional = std::nullopt)
{
    return ShortcutConfig{modifiers ? std::optional(Modifiers{*modifiers}) : std::nullopt, code, std::move(additional)};
}

// Captures stdout so that the parser's part-by-part trace does not reach the test log. The text
// that finish returns is not used here.
std::expected<ShortcutConfig, std::string> parse_quietly(std::string_view text)
{
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto parsed = shortcuts::parse_shortcut_text(text);
    out.finish();
    return parsed;
}

struct TextCase {
    const char* name;
    // Lets gtest print a failing case by its name instead of as a dump of the struct.
    friend void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }
    std::string text;
    ShortcutConfig expected;
    // Whether is_reserved must hold for the parsed config.
    bool reserved;
};

class ShortcutTextParsing : public ::testing::TestWithParam<TextCase> {};

TEST_P(ShortcutTextParsing, GivesTheShortcutAndWhetherItIsReserved)
{
    const TextCase& c = GetParam();
    auto parsed = parse_quietly(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // printed gives a readable form of the parsed config for the failure message.
    EXPECT_EQ(*parsed, c.expected) << shortcuts::printed(*parsed);
    EXPECT_EQ(shortcuts::is_reserved(*parsed), c.reserved);
}

// Raw bit values of the modifier flags, so that cases can combine them with | and pass the result
// to config.
constexpr unsigned shift = Modifiers::shift;
constexpr unsigned control = Modifiers::control;
constexpr unsigned option = Modifiers::option;
constexpr unsigned command = Modifiers::command;

// Sign and word forms give the same modifier, and blanks around parts are ignored, non-ASCII
// spaces included. A repeated modifier counts once, and a lower-case letter maps to the capital
// key. The first key becomes `code` and later keys go to additional_codes. A config is reserved
// only on an exact match: ⌘+C is reserved, but ⌘+C+V and ⌘+⇧+C are not. The value 15 is what the
// four modifier words give together in EveryModifierWord.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortcutTextParsing,
    ::testing::Values(
        TextCase{"SignAndKey", "⌃+Space", config(control, Code::Space), false},
        TextCase{"WordAndKey", "Control+Space", config(control, Code::Space), false},
        TextCase{"BlanksAroundParts", "⌃ + Space", config(control, Code::Space), false},
        TextCase{"UnicodeBlanksAroundParts", "\u00a0⌃\u3000+\tSpace\u2003", config(control, Code::Space), false},
        TextCase{"EveryModifierWord", "Shift+Alt+Command+Control+a", config(15, Code::KeyA), false},
        TextCase{"RepeatedModifier", "⌃+Shift+⌃+1", config(control | shift, Code::Digit1), false},
        TextCase{"CommandC", "⌘+C", config(command, Code::KeyC), true},
        TextCase{"CommandLowerC", "⌘+c", config(command, Code::KeyC), true},
        TextCase{"FurtherKeyMakesItDifferent", "⌘+C+V", config(command, Code::KeyC, std::vector{Code::KeyV}), false},
        TextCase{"OtherModifiersMakeItDifferent", "⌘+⇧+C", config(command | shift, Code::KeyC), false},
        TextCase{"Escape", "Escape", config(std::nullopt, Code::Escape), true},
        TextCase{"Esc", "Esc", config(std::nullopt, Code::Escape), true},
        TextCase{"ShiftEscape", "⇧+Escape", config(shift, Code::Escape), false},
        TextCase{"ArrowSign", "⌃+↑", config(control, Code::ArrowUp), true},
        TextCase{"ArrowWordByFallback", "Control+ArrowLeft", config(control, Code::ArrowLeft), true},
        TextCase{"ArrowWithOption", "⌥+→", config(option, Code::ArrowRight), false},
        TextCase{"CommandTab", "⌘+Tab", config(command, Code::Tab), true},
        TextCase{"CommandShiftTab", "⌘+⇧+Tab", config(command | shift, Code::Tab), true},
        TextCase{"ScreenshotKeys", "Command+Shift+4", config(command | shift, Code::Digit4), true},
        TextCase{"CommandSpace", "⌘+Space", config(command, Code::Space), true},
        TextCase{"CommandShiftN", "⌘+⇧+n", config(command | shift, Code::KeyN), true},
        TextCase{"NamedKeys", "⌥+F12+Insert+PageDown+CapsLock+Backspace+Delete+Home+End+Enter+Tab+PageUp",
                 config(option, Code::F12,
                        std::vector{Code::Insert, Code::PageDown, Code::CapsLock, Code::Backspace, Code::Delete,
                                    Code::Home, Code::End, Code::Enter, Code::Tab, Code::PageUp}),
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts that name no key the parser knows are refused: a stand-in key would be
// grabbed in every application. The letter N itself is a key like any other.
struct RefusedCase {
    const char* name;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
    std::string text;
    // The exact error text, which the parser also prints as the last line of its trace.
    std::string error;
};

class ShortcutTextRefusal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ShortcutTextRefusal, SaysWhichPartIsNotAKey)
{
    const RefusedCase& c = GetParam();
    // Captured here, not through parse_quietly, because the printed trace is checked below.
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    auto parsed = shortcuts::parse_shortcut_text(c.text);
    std::string printed = out.finish();
    ASSERT_FALSE(parsed.has_value()) << shortcuts::printed(*parsed);
    EXPECT_EQ(parsed.error(), c.error);
    // The error is printed after the trace as a line of its own. For "F24" the output therefore
    // ends with "\nUnknown key in shortcut: 'F24'\n".
    EXPECT_TRUE(printed.ends_with("\n" + c.error + "\n")) << printed;
    // The final-config line appears only when a text is accepted, as PrintsHowEachPartIsRead
    // shows, so it must never appear for a refused text.
    EXPECT_EQ(printed.find("Final shortcut config"), std::string::npos) << printed;
}

// An empty part left after trimming (empty text, blanks only, a trailing or double plus) quotes
// the whole text. A part that is neither a modifier nor a key quotes just that part, even after
// good keys. Modifiers with no key quote the whole text. "Option" is not a modifier word, key
// names are case-sensitive ("ctrl", "space"), and code names such as "KeyA" are not key names.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortcutTextRefusal,
    ::testing::Values(RefusedCase{"F24", "F24", "Unknown key in shortcut: 'F24'"},
                      RefusedCase{"F13", "Control+F13", "Unknown key in shortcut: 'F13'"},
                      RefusedCase{"F17", "⌘+F17", "Unknown key in shortcut: 'F17'"},
                      RefusedCase{"Word", "Foo", "Unknown key in shortcut: 'Foo'"},
                      RefusedCase{"EmptyText", "", "Empty part in shortcut: ''"},
                      RefusedCase{"BlanksOnly", " \t", "Empty part in shortcut: ' \t'"},
                      RefusedCase{"TrailingPlus", "⌃+Space+", "Empty part in shortcut: '⌃+Space+'"},
                      RefusedCase{"DoublePlus", "⌃++A", "Empty part in shortcut: '⌃++A'"},
                      RefusedCase{"ControlAlone", "⌃", "No key in shortcut: '⌃'"},
                      RefusedCase{"ModifiersAlone", "⌘+⇧", "No key in shortcut: '⌘+⇧'"},
                      RefusedCase{"OptionIsNoModifierWord", "⌘+Option+K", "Unknown key in shortcut: 'Option'"},
                      RefusedCase{"LowerCaseWords", "ctrl+space", "Unknown key in shortcut: 'ctrl'"},
                      RefusedCase{"SpecialCharacter", "⌃+-", "Unknown key in shortcut: '-'"},
                      RefusedCase{"CodeNameIsNoKeyPart", "⌃+KeyA", "Unknown key in shortcut: 'KeyA'"},
                      RefusedCase{"UnknownAfterGoodKeys", "⌃+A+B+Unknown", "Unknown key in shortcut: 'Unknown'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutTextParsing, PrintsHowEachPartIsRead)
{
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    // Letters go through a letter mapping that is logged, while other names such as ArrowUp fall
    // back to key_to_code. The modifier part logs only its part line. The final line shows ⌘ as
    // Modifiers(8), the first key as code and the rest as additional_codes.
    ASSERT_TRUE(shortcuts::parse_shortcut_text("⌘+a+ArrowUp+N").has_value());
    EXPECT_EQ(out.finish(), "Parsing shortcut string: '⌘+a+ArrowUp+N'\n"
                            "Parsing shortcut part: '⌘'\n"
                            "Parsing shortcut part: 'a'\n"
                            "Letter key mapped: 'a' -> 'KeyA'\n"
                            "Parsing shortcut part: 'ArrowUp'\n"
                            "Using key_to_code fallback for: 'ArrowUp'\n"
                            "Parsing shortcut part: 'N'\n"
                            "Letter key mapped: 'N' -> 'KeyN'\n"
                            "Parsed keys: [KeyA, ArrowUp, KeyN]\n"
                            "Final shortcut config: ShortcutConfig { modifiers: Some(Modifiers(8)), code: KeyA, "
                            "additional_codes: Some([ArrowUp, KeyN]) }\n");

    CapturedOutput refused(CapturedOutput::Stream::Stdout);
    // Parsing stops at the first unknown part: "-" after "Foo" is never read, and no "Parsed keys"
    // line is printed.
    ASSERT_FALSE(shortcuts::parse_shortcut_text("⌘+a+Foo+-").has_value());
    EXPECT_EQ(refused.finish(), "Parsing shortcut string: '⌘+a+Foo+-'\n"
                                "Parsing shortcut part: '⌘'\n"
                                "Parsing shortcut part: 'a'\n"
                                "Letter key mapped: 'a' -> 'KeyA'\n"
                                "Parsing shortcut part: 'Foo'\n"
                                "Using key_to_code fallback for: 'Foo'\n"
                                "Unknown key in shortcut: 'Foo'\n");

    CapturedOutput special(CapturedOutput::Stream::Stdout);
    // A lone special character gets its own notice before the unknown-key error, in place of the
    // key_to_code fallback line.
    ASSERT_FALSE(shortcuts::parse_shortcut_text("⌃+-").has_value());
    EXPECT_EQ(special.finish(), "Parsing shortcut string: '⌃+-'\n"
                                "Parsing shortcut part: '⌃'\n"
                                "Parsing shortcut part: '-'\n"
                                "Special character not handled: '-'\n"
                                "Unknown key in shortcut: '-'\n");
}

struct DisplayCase {
    const char* name;
    friend void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }
    // The config given to shortcut_display_text.
    ShortcutConfig stored;
    // The text it must return.
    std::string text;
};

class ShortcutDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ShortcutDisplay, ShowsSignsThenKeys)
{
    EXPECT_EQ(shortcuts::shortcut_display_text(GetParam().stored), GetParam().text);
}

// ShortcutConfig{} shows the default ⌃+Space. Signs come in the order ⌘ ⇧ ⌥ ⌃ whatever bits are
// set, and the bit 16 adds no sign. Further keys use a narrower naming than the first key: Space,
// F1 and ArrowRight show as Unknown after the first key. An empty further-key vector shows the
// same as none, and media keys have display names of their own.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ShortcutDisplay,
    ::testing::Values(
        DisplayCase{"Default", ShortcutConfig{}, "⌃+Space"},
        DisplayCase{"SignsInFixedOrder", config(15, Code::KeyA), "⌘+⇧+⌥+⌃+A"},
        DisplayCase{"FurtherKeysShortNames", config(control, Code::KeyA, std::vector{Code::KeyB, Code::Space}),
                    "⌃+A+B+Unknown"},
        DisplayCase{"FurtherDigitAndFunctionKey",
                    config(std::nullopt, Code::Space, std::vector{Code::Digit5, Code::F1}), "Space+5+Unknown"},
        DisplayCase{"EmptyFurtherKeys", config(command, Code::KeyK, std::vector<Code>{}), "⌘+K"},
        DisplayCase{"UnknownBitsShowNothing", config(16 | shift, Code::Digit0), "⇧+0"},
        DisplayCase{"PresentButEmptyModifiers", config(0, Code::KeyZ), "Z"},
        DisplayCase{"F12", config(std::nullopt, Code::F12), "F12"},
        DisplayCase{"F13", config(std::nullopt, Code::F13), "Unknown"},
        DisplayCase{"F17", config(option, Code::F17), "⌥+Unknown"},
        DisplayCase{"Equals", config(std::nullopt, Code::Equals), "Unknown"},
        DisplayCase{"Plus", config(std::nullopt, Code::Plus), "Unknown"},
        DisplayCase{"Escape", config(shift, Code::Escape), "⇧+Esc"},
        DisplayCase{"Arrows", config(std::nullopt, Code::ArrowLeft, std::vector{Code::ArrowRight}), "←+Unknown"},
        DisplayCase{"ArrowDown", config(std::nullopt, Code::ArrowDown), "↓"},
        DisplayCase{"EditingKey", config(std::nullopt, Code::PageDown), "PageDown"},
        DisplayCase{"CapsLock", config(std::nullopt, Code::CapsLock), "CapsLock"},
        DisplayCase{"VolumeUp", config(std::nullopt, Code::AudioVolumeUp), "VolumeUp"},
        DisplayCase{"PreviousTrack", config(std::nullopt, Code::MediaTrackPrevious), "PrevTrack"},
        DisplayCase{"PlayPause", config(std::nullopt, Code::MediaPlayPause), "PlayPause"},
        DisplayCase{"Insert", config(std::nullopt, Code::Insert), "Unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutDisplay, UnknownKeysDoNotSurviveTheRoundTrip)
{
    // The page sends back what it was shown: a key shown as "Unknown" is
    // refused, never taken for another key.
    for (Code stored : {Code::F13, Code::Equals}) {
        std::string shown = shortcuts::shortcut_display_text(config(command, stored));
        auto parsed = parse_quietly(shown);
        ASSERT_FALSE(parsed.has_value()) << shown << " -> " << shortcuts::printed(*parsed);
        EXPECT_EQ(parsed.error(), "Unknown key in shortcut: 'Unknown'");
    }
    // Configs whose keys all display by a name the parser reads, including an arrow followed by a
    // digit and the letter N alone, must parse back to an equal config.
    for (ShortcutConfig stored :
         {config(15, Code::KeyQ), config(control, Code::F9), config(std::nullopt, Code::End),
          config(shift, Code::ArrowUp, std::vector{Code::Digit3}), config(std::nullopt, Code::KeyN)}) {
        std::string shown = shortcuts::shortcut_display_text(stored);
        EXPECT_EQ(parse_quietly(shown), stored) << shown;
    }
}

TEST(ShortcutKeyNames, KeyToCodeKnowsOnlyItsNames)
{
    // key_to_code takes only capital letters, digits, the listed names and the arrow signs. Lower
    // case, F13 and above, Insert, code names and the empty name give nothing. The parser still
    // accepts "a" and Insert (see NamedKeys), so it does not depend on key_to_code alone.
    const std::pair<const char*, std::optional<Code>> cases[] = {
        {"A", Code::KeyA},
        {"Z", Code::KeyZ},
        {"a", std::nullopt},
        {"0", Code::Digit0},
        {"7", Code::Digit7},
        {"Space", Code::Space},
        {"Enter", Code::Enter},
        {"Tab", Code::Tab},
        {"Escape", Code::Escape},
        {"Esc", Code::Escape},
        {"ArrowLeft", Code::ArrowLeft},
        {"←", Code::ArrowLeft},
        {"ArrowRight", Code::ArrowRight},
        {"→", Code::ArrowRight},
        {"ArrowUp", Code::ArrowUp},
        {"↑", Code::ArrowUp},
        {"ArrowDown", Code::ArrowDown},
        {"↓", Code::ArrowDown},
        {"F1", Code::F1},
        {"F12", Code::F12},
        {"F13", std::nullopt},
        {"Backspace", Code::Backspace},
        {"Delete", Code::Delete},
        {"Home", Code::Home},
        {"End", Code::End},
        {"PageUp", Code::PageUp},
        {"PageDown", Code::PageDown},
        {"CapsLock", Code::CapsLock},
        {"Insert", std::nullopt},
        {"space", std::nullopt},
        {"", std::nullopt},
        {"KeyA", std::nullopt},
        {"Option", std::nullopt},
        {"N", Code::KeyN},
        {"F24", std::nullopt},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(shortcuts::key_to_code(name), code) << "'" << name << "'";
}

TEST(ShortcutReservedList, HoldsTheSystemShortcutsWithoutFurtherKeys)
{
    auto reserved = shortcuts::reserved_shortcuts();
    // Every entry must match only without further keys: adding KeyA to any entry makes is_reserved
    // false.
    EXPECT_EQ(reserved.size(), 23u);
    for (const ShortcutConfig& entry : reserved) {
        EXPECT_EQ(entry.additional_codes, std::nullopt) << shortcuts::printed(entry);
        ShortcutConfig with_further_key = entry;
        with_further_key.additional_codes = std::vector{Code::KeyA};
        EXPECT_FALSE(shortcuts::is_reserved(with_further_key)) << shortcuts::printed(entry);
    }
    // Escape with modifiers absent is reserved, and ⌘+L is on the list while ⌘+B is not.
    EXPECT_TRUE(shortcuts::is_reserved(config(std::nullopt, Code::Escape)));
    EXPECT_FALSE(shortcuts::is_reserved(config(0, Code::Escape))) << "an empty set is not an absent one";
    EXPECT_TRUE(shortcuts::is_reserved(config(command, Code::KeyL)));
    EXPECT_FALSE(shortcuts::is_reserved(config(command, Code::KeyB)));
}

} // namespace
