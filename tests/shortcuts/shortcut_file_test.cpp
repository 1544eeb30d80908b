/*
 * Tests how shortcut.json is read, written and printed. parse_shortcut_config takes an object or a
 * three-element array, with each key name given either as a string or as a one-member object with
 * a null value, and must refuse every other text with an error that contains a given fragment.
 * shortcut_config_to_json is held to an exact layout and to round trips over every key code,
 * printed to debug-style forms, and load_shortcut_config and get_config_path to their fallbacks,
 * each run under a fresh TempEnvironment.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shortcuts/printed_forms.h"
#include "shortcuts/shortcut_config.h"
#include "shortcuts/shortcut_json.h"
#include "support/test_env.h"

namespace {

using shortcuts::Code;
using shortcuts::Modifiers;
using shortcuts::ShortcutConfig;
using test_env::CapturedOutput;
using test_env::TempEnvironment;

std::filesystem::path shortcut_file(const TempEnvironment& env)
{
    return env.home() / ".local/share/lirra/shortcut.json";
}

// A missing modifiers value stays absent while 0 becomes Modifiers{0}; the reading cases depend on
// that difference.
ShortcutConfig config(std::optional<unsigned> modifiers, Code code,
                      std::optional<std::vector<Code>> additional = std::nullopt)
{
    ShortcutConfig result;
    result.modifiers = modifiers ? std::optional(Modifiers{*modifiers}) : std::nullopt;
    result.code = code;
    result.additional_codes = std::move(additional);
    return result;
}

// PrintTo and the test-name lambda both use name, so reports show the case name rather than the
// whole struct.
struct ReadCase {
    const char* name;
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
    std::string text;
    ShortcutConfig expected;
};

class ShortcutFileReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ShortcutFileReading, ReadsTheStoredShortcut)
{
    auto parsed = shortcuts::parse_shortcut_config(GetParam().text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, GetParam().expected) << shortcuts::printed(*parsed);
}

// FullObject expects ShortcutConfig{} because the default is modifiers 2 with Space and no
// additional codes. NullMembersAreAbsent and ZeroModifiersStayPresent together show that null
// means absent while 0 stays a value. 4294967295 is the largest unsigned 32-bit value, and one
// more is refused below. Unknown members, nested ones included, are skipped in any order. An array
// is read by position as modifiers, code and additional codes. Whitespace after the value is
// allowed, but other text is not.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortcutFileReading,
    ::testing::Values(
        ReadCase{"FullObject", R"({"modifiers": 2, "code": "Space", "additional_codes": null})", ShortcutConfig{}},
        ReadCase{"OnlyTheKey", R"({"code": "F5"})", config(std::nullopt, Code::F5)},
        ReadCase{"NullMembersAreAbsent", R"({"modifiers": null, "code": "KeyA", "additional_codes": null})",
                 config(std::nullopt, Code::KeyA)},
        ReadCase{"ZeroModifiersStayPresent", R"({"modifiers": 0, "code": "KeyA"})", config(0u, Code::KeyA)},
        ReadCase{"UnknownModifierBitsAreKept", R"({"modifiers": 16, "code": "KeyA"})", config(16u, Code::KeyA)},
        ReadCase{"LargestModifierSet", R"({"modifiers": 4294967295, "code": "Plus"})", config(4294967295u, Code::Plus)},
        ReadCase{"FurtherKeysInOrder", R"({"modifiers": 8, "code": "KeyC", "additional_codes": ["KeyV", "Digit1"]})",
                 config(8u, Code::KeyC, std::vector{Code::KeyV, Code::Digit1})},
        ReadCase{"EmptyFurtherKeys", R"({"code": "KeyC", "additional_codes": []})",
                 config(std::nullopt, Code::KeyC, std::vector<Code>{})},
        ReadCase{"OtherMembersAreSkipped", R"({"code": "Tab", "colour": {"red": [1, 2]}, "modifiers": 1})",
                 config(1u, Code::Tab)},
        ReadCase{"ArrayOfThree", R"([4, "KeyK", ["ArrowUp"]])", config(4u, Code::KeyK, std::vector{Code::ArrowUp})},
        ReadCase{"ArrayWithNulls", R"([null, "Escape", null])", config(std::nullopt, Code::Escape)},
        ReadCase{"KeyAsOneMemberObject", R"({"code": {"F13": null}, "additional_codes": [{"Fn": null}, "KeyB"]})",
                 config(std::nullopt, Code::F13, std::vector{Code::Fn, Code::KeyB})},
        ReadCase{"WhiteSpaceAfterTheValue", "{\"code\": \"KeyZ\"}\n \t\n", config(std::nullopt, Code::KeyZ)}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
    std::string text;
    std::string error_part;
};

class ShortcutFileRefusing : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ShortcutFileRefusing, RefusesTheWholeText)
{
    auto parsed = shortcuts::parse_shortcut_config(GetParam().text);
    // The message is built only when the assertion fails, which is exactly when parsed holds a
    // value to print.
    ASSERT_FALSE(parsed.has_value()) << shortcuts::printed(*parsed);
    EXPECT_NE(parsed.error().find(GetParam().error_part), std::string::npos) << parsed.error();
}

// An empty error_part is found at position 0 in any string, so those last three cases check only
// that the text is refused. A repeated member is refused rather than overwritten, and 2e0 is
// refused even though its value is whole.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortcutFileRefusing,
    ::testing::Values(
        RefusedCase{"LowerCaseKeyName", R"({"code": "keya"})", "unknown variant `keya`"},
        RefusedCase{"NameThatIsNoKey", R"({"code": "Help"})", "unknown variant `Help`"},
        RefusedCase{"UnknownFurtherKey", R"({"code": "KeyA", "additional_codes": ["KeyB", "Cmd"]})",
                    "unknown variant `Cmd`"},
        RefusedCase{"KeyObjectWithValue", R"({"code": {"KeyA": 1}})", "invalid type: integer `1`"},
        RefusedCase{"KeyObjectWithTwoMembers", R"({"code": {"KeyA": null, "KeyB": null}})", "invalid type: map"},
        RefusedCase{"KeyAsNumber", R"({"code": 3})", "invalid type: integer `3`"},
        RefusedCase{"MissingKey", R"({"modifiers": 2})", "missing field `code`"},
        RefusedCase{"MemberTwice", R"({"code": "KeyA", "code": "KeyB"})", "duplicate field `code`"},
        RefusedCase{"NegativeModifiers", R"({"modifiers": -1, "code": "KeyA"})", "invalid value: integer `-1`"},
        RefusedCase{"ModifiersTooLarge", R"({"modifiers": 4294967296, "code": "KeyA"})",
                    "invalid value: integer `4294967296`"},
        RefusedCase{"ModifiersWithFraction", R"({"modifiers": 2.5, "code": "KeyA"})", "floating point"},
        RefusedCase{"ModifiersWithExponent", R"({"modifiers": 2e0, "code": "KeyA"})", "floating point"},
        RefusedCase{"ModifiersAsText", R"({"modifiers": "2", "code": "KeyA"})", "invalid type: string \"2\""},
        RefusedCase{"FurtherKeysNotAList", R"({"code": "KeyA", "additional_codes": "KeyB"})", "invalid type"},
        RefusedCase{"ArrayOfTwo", R"([2, "Space"])", "invalid length 2"},
        RefusedCase{"ArrayOfFour", R"([2, "Space", null, null])", "invalid length 4"},
        RefusedCase{"NotARecord", R"("Space")", "invalid type"},
        RefusedCase{"TextAfterTheObject", "{\"code\": \"KeyA\"} x", ""},
        RefusedCase{"SecondValueAfterTheObject", "{\"code\": \"KeyA\"}{}", ""}, RefusedCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutFileErrors, AnUnknownKeyListsEveryKeyName)
{
    auto parsed = shortcuts::parse_shortcut_config(R"({"code": "keya"})");
    ASSERT_FALSE(parsed.has_value());
    const std::string& error = parsed.error();
    EXPECT_TRUE(error.starts_with("unknown variant `keya`, expected one of `KeyA`, `KeyB`, `KeyC`, ")) << error;
    EXPECT_TRUE(error.ends_with(", `Asterisk`, `Plus`")) << error;
    // One backtick pair surrounds the refused name and one surrounds each key name, so the error
    // lists code_count names.
    EXPECT_EQ(std::count(error.begin(), error.end(), '`'), 2 * (1 + shortcuts::code_count)) << error;
}

// The writer indents by two spaces, puts each list element on its own line, writes null for an
// absent member and [] for an empty list.
TEST(ShortcutFileWriting, WritesTheExactLayout)
{
    EXPECT_EQ(shortcuts::shortcut_config_to_json(ShortcutConfig{}).value(),
              "{\n  \"modifiers\": 2,\n  \"code\": \"Space\",\n  \"additional_codes\": null\n}");
    EXPECT_EQ(shortcuts::shortcut_config_to_json(config(9u, Code::KeyC, std::vector{Code::KeyV, Code::Digit7})).value(),
              "{\n"
              "  \"modifiers\": 9,\n"
              "  \"code\": \"KeyC\",\n"
              "  \"additional_codes\": [\n"
              "    \"KeyV\",\n"
              "    \"Digit7\"\n"
              "  ]\n"
              "}");
    EXPECT_EQ(shortcuts::shortcut_config_to_json(config(std::nullopt, Code::KeyN, std::vector<Code>{})).value(),
              "{\n  \"modifiers\": null,\n  \"code\": \"KeyN\",\n  \"additional_codes\": []\n}");
}

// The loop treats the values 0 to code_count-1 as the key codes. Index 0 writes no modifiers and
// every other index uses the index as modifier bits, so null and numeric modifiers are both
// round-tripped, and each code appears as the main key and in the extra list.
TEST(ShortcutFileWriting, EveryKeyNameReadsBackAsItsKey)
{
    for (int index = 0; index < shortcuts::code_count; ++index) {
        auto code = static_cast<Code>(index);
        ShortcutConfig written =
            config(index == 0 ? std::nullopt : std::optional<unsigned>(index), code, std::vector{code, Code::KeyA});
        auto text = shortcuts::shortcut_config_to_json(written);
        ASSERT_TRUE(text.has_value());
        auto read = shortcuts::parse_shortcut_config(*text);
        ASSERT_TRUE(read.has_value()) << *text << "\n" << read.error();
        EXPECT_EQ(*read, written) << *text;
    }
}

TEST(ShortcutPrintedForms, ShowTypeFieldsAndOptionalValues)
{
    // Values print as Some(...) or None, and key lists print in square brackets with ", " between
    // names.
    EXPECT_EQ(shortcuts::printed(ShortcutConfig{}),
              "ShortcutConfig { modifiers: Some(Modifiers(2)), code: Space, additional_codes: None }");
    EXPECT_EQ(shortcuts::printed(ShortcutConfig{}.shortcut()),
              "Shortcut { modifiers: Some(Modifiers(2)), code: Space }");
    EXPECT_EQ(shortcuts::printed(config(std::nullopt, Code::F5, std::vector{Code::Space, Code::KeyA})),
              "ShortcutConfig { modifiers: None, code: F5, additional_codes: Some([Space, KeyA]) }");
    EXPECT_EQ(shortcuts::printed(std::vector<Code>{}), "[]");
}

// A missing file gives the default and a note on stdout; the folder is created but no file is
// written.
TEST(ShortcutFileLoading, MissingFileGivesTheDefaultAndCreatesOnlyTheFolder)
{
    TempEnvironment env;
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    CapturedOutput err(CapturedOutput::Stream::Stderr);
    ShortcutConfig loaded = shortcuts::load_shortcut_config();
    std::string errors = err.finish();
    EXPECT_EQ(out.finish(), "Config file not found, using default\n");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(loaded, ShortcutConfig{});
    EXPECT_TRUE(std::filesystem::is_directory(shortcut_file(env).parent_path()));
    EXPECT_FALSE(std::filesystem::exists(shortcut_file(env)));
}

// Loading skips the reserved check and keeps the modifier bits as they are, so 24 is read back
// unchanged and nothing is printed.
TEST(ShortcutFileLoading, StoredShortcutIsReadUnchecked)
{
    TempEnvironment env;
    std::filesystem::create_directories(shortcut_file(env).parent_path());
    // Reserved and with meaningless bits: a stored shortcut is taken as it is.
    test_env::write_text(shortcut_file(env), R"({"modifiers": 24, "code": "KeyC", "additional_codes": null})");
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    ShortcutConfig loaded = shortcuts::load_shortcut_config();
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(loaded, config(24u, Code::KeyC));
}

// A parse error goes to stderr on a single line, the default is used, and the file is left
// untouched rather than rewritten.
TEST(ShortcutFileLoading, UnparsableFileGivesTheDefaultAndStaysAsItIs)
{
    TempEnvironment env;
    std::filesystem::create_directories(shortcut_file(env).parent_path());
    const std::string text = R"({"modifiers": 8, "code": "keyk"})";
    test_env::write_text(shortcut_file(env), text);
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    CapturedOutput err(CapturedOutput::Stream::Stderr);
    ShortcutConfig loaded = shortcuts::load_shortcut_config();
    std::string errors = err.finish();
    EXPECT_EQ(out.finish(), "");
    EXPECT_TRUE(errors.starts_with("Error parsing config: unknown variant `keyk`")) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(loaded, ShortcutConfig{});
    EXPECT_EQ(test_env::read_text(shortcut_file(env)), text);
}

// Text that is not valid UTF-8 is treated like a missing file: the not-found note appears instead
// of a parse error.
TEST(ShortcutFileLoading, UnreadableFileCountsAsMissing)
{
    TempEnvironment env;
    std::filesystem::create_directories(shortcut_file(env).parent_path());
    test_env::write_text(shortcut_file(env), "{\"code\": \"K\xff\"}");
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    ShortcutConfig loaded = shortcuts::load_shortcut_config();
    EXPECT_EQ(out.finish(), "Config file not found, using default\n");
    EXPECT_EQ(loaded, ShortcutConfig{});
}

// With no folder possible, get_config_path gives nullopt and the loader falls back to the default
// after its own message on stderr.
TEST(ShortcutFileLoading, NoFolderForTheFile)
{
    TempEnvironment env;
    // The application-support folder is taken by a file: no folder can be made.
    std::filesystem::create_directories(env.home() / ".local");
    test_env::write_text(env.home() / ".local/share", "");
    EXPECT_EQ(shortcuts::get_config_path(), std::nullopt);
    CapturedOutput err(CapturedOutput::Stream::Stderr);
    ShortcutConfig loaded = shortcuts::load_shortcut_config();
    EXPECT_EQ(err.finish(), "Could not determine config path\n");
    EXPECT_EQ(loaded, ShortcutConfig{});
}

TEST(ShortcutFileLoading, PathFollowsTheApplicationSupportFolder)
{
    TempEnvironment env;
    std::filesystem::path data_home = env.root() / "data";
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    // XDG_DATA_HOME takes the place of the home's .local/share, and the call creates the lirra
    // folder as it resolves the path.
    EXPECT_EQ(shortcuts::get_config_path(), data_home / "lirra/shortcut.json");
    EXPECT_TRUE(std::filesystem::is_directory(data_home / "lirra"));
}

} // namespace
