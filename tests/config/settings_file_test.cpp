/*
 * Tests the settings file through config's load, save and per-field commands, each in a fresh
 * TempEnvironment whose home holds the file. A missing file is read silently and replaced by the
 * defaults. A readable file, either an object with keys in any order or an array, is returned and
 * left untouched. Any other text prints one error line, is kept as a .bak copy and is replaced by
 * the defaults. Saves are checked for their pretty layout and escapes, for errors when a folder or
 * file blocks the path, and on a small scratch disk made full or read-only. In that last case the
 * save's error is returned and the old file keeps its contents.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/settings_commands.h"
#include "support/scratch_mounts.h"
#include "support/test_env.h"

namespace {

using test_env::CapturedOutput;
using test_env::TempEnvironment;

// The exact bytes written for the defaults: two-space indent and no final newline. Tests compare
// the file with this text byte for byte.
const std::string default_text = "{\n"
                                 "  \"language\": \"auto\",\n"
                                 "  \"input_device\": \"default\",\n"
                                 "  \"system_settings\": {\n"
                                 "    \"launch_on_login\": false\n"
                                 "  }\n"
                                 "}";

// The path under the test's home. It matches the Default place case below, the one used when
// XDG_CONFIG_HOME is not set to an absolute path.
std::filesystem::path settings_file(const TempEnvironment& env) { return env.home() / ".config/lirra/config.json"; }

TEST(SettingsFile, MissingFileIsSilentAndWritesTheDefaults)
{
    TempEnvironment env;
    CapturedOutput errors(CapturedOutput::Stream::Stderr);
    // Stderr is captured before the load, so even a warning about the missing file would fail the
    // first expectation.
    config::AppConfig loaded = config::load_config();
    EXPECT_EQ(errors.finish(), "");
    // A default-constructed AppConfig is what the load returns here, and default_text shows it on
    // disk as auto, default and false.
    EXPECT_EQ(loaded, config::AppConfig{});
    EXPECT_EQ(test_env::read_text(settings_file(env)), default_text);
}

// `readable` picks the branch of the test below. `expected` is what the load returns, which is
// AppConfig{} (the defaults) for every unreadable case.
struct ReadCase {
    const char* name;
    std::string text;
    bool readable;
    config::AppConfig expected;
};

// gtest prints only the case's name when a case fails, not the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsFileReading, ReadsOrFallsBackToTheDefaults)
{
    const ReadCase& c = GetParam();
    TempEnvironment env;
    std::filesystem::create_directories(settings_file(env).parent_path());
    test_env::write_text(settings_file(env), c.text);

    CapturedOutput errors(CapturedOutput::Stream::Stderr);
    config::AppConfig loaded = config::load_config();
    std::string printed = errors.finish();

    EXPECT_EQ(loaded, c.expected);
    if (c.readable) {
        EXPECT_EQ(printed, "");
        // Compared byte for byte, so compact, reordered and array forms are not reformatted on
        // load.
        EXPECT_EQ(test_env::read_text(settings_file(env)), c.text) << "a readable file is not rewritten";
    } else {
        // Exactly one line with either prefix is accepted; the test does not pin which prefix a
        // given case produces.
        EXPECT_TRUE(printed.starts_with("Error parsing config file: ")
                    || printed.starts_with("Error reading config file: "))
            << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(test_env::read_text(settings_file(env)), default_text);
        // The backup sits beside the file as config.json.bak and holds the rejected text
        // unchanged.
        EXPECT_EQ(test_env::read_text(settings_file(env).string() + ".bak"), c.text) << "the damaged file is kept";
    }
}

// The fields are language, input_device and system_settings{launch_on_login}. The object, array
// and whitespace cases all map to this value.
const config::AppConfig french{"fr", "device_1_USB_Mic", {true}};

// The array form is positional, and its third element may be an array or an object. A repeated
// key, a key differing only in case, a null, a quoted flag, text after the value and a second
// value are all rejected, not read leniently.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileReading,
    ::testing::Values(
        ReadCase{"object",
                 R"({"language":"fr","input_device":"device_1_USB_Mic","system_settings":{"launch_on_login":true}})",
                 true, french},
        ReadCase{"keys_in_any_order",
                 R"({"system_settings":{"launch_on_login":true},"input_device":"device_1_USB_Mic","language":"fr"})",
                 true, french},
        ReadCase{
            "extra_key_skipped",
            R"({"language":"fr","theme":{"a":[1,2]},"input_device":"device_1_USB_Mic","system_settings":{"launch_on_login":true}})",
            true, french},
        ReadCase{"array_form", R"(["fr","device_1_USB_Mic",[true]])", true, french},
        ReadCase{"white_space_around", " \t\r\n[\"fr\",\"device_1_USB_Mic\",{\"launch_on_login\":true}]\n ", true,
                 french},
        ReadCase{"empty_file", "", false, {}},
        ReadCase{"missing_key", R"({"language":"fr","input_device":"default"})", false, {}},
        ReadCase{"missing_nested_key", R"({"language":"fr","input_device":"default","system_settings":{}})", false, {}},
        ReadCase{
            "key_twice",
            R"({"language":"fr","language":"de","input_device":"default","system_settings":{"launch_on_login":true}})",
            false,
            {}},
        ReadCase{"null_language",
                 R"({"language":null,"input_device":"default","system_settings":{"launch_on_login":true}})",
                 false,
                 {}},
        ReadCase{"flag_as_text",
                 R"({"language":"fr","input_device":"default","system_settings":{"launch_on_login":"true"}})",
                 false,
                 {}},
        ReadCase{"keys_differing_in_case",
                 R"({"Language":"fr","input_device":"default","system_settings":{"launch_on_login":true}})",
                 false,
                 {}},
        ReadCase{"short_array", R"(["fr","default"])", false, {}},
        ReadCase{"trailing_text",
                 R"({"language":"fr","input_device":"default","system_settings":{"launch_on_login":true}} x)",
                 false,
                 {}},
        ReadCase{"second_value",
                 R"({"language":"fr","input_device":"default","system_settings":{"launch_on_login":true}}{})",
                 false,
                 {}},
        ReadCase{"invalid_utf8",
                 "{\"language\":\"\xff\",\"input_device\":\"default\",\"system_settings\":{\"launch_on_login\":true}}",
                 false,
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, SaveWritesThePrettyLayoutWithEscapes)
{
    TempEnvironment env;
    // The language holds a quote, a backslash, a newline and accented letters. The expected file
    // escapes the first three but writes the accented letters as they are.
    config::save_config({"fr \"québécois\"\\\n", "device_0_Mic", {true}});
    EXPECT_EQ(test_env::read_text(settings_file(env)),
              "{\n  \"language\": \"fr \\\"québécois\\\"\\\\\\n\",\n  \"input_device\": \"device_0_Mic\",\n"
              "  \"system_settings\": {\n    \"launch_on_login\": true\n  }\n}");
    // Reading the file back gives the original string, so the escapes round-trip.
    EXPECT_EQ(config::load_config().language, "fr \"québécois\"\\\n");
}

TEST(SettingsFile, UnwritableSettingsAreReportedAndTheDefaultsStillReturned)
{
    TempEnvironment env;
    // A folder in the settings file's place: it can be neither read nor replaced, even by root.
    std::filesystem::create_directories(settings_file(env));
    CapturedOutput errors(CapturedOutput::Stream::Stderr);
    // Load still returns the defaults even though both the read and the default write fail.
    EXPECT_EQ(config::load_config(), config::AppConfig{});
    auto set = config::set_language("fr");
    std::string printed = errors.finish();
    ASSERT_FALSE(set.has_value());
    // The error carries the system's message and its error number in parentheses.
    EXPECT_EQ(set.error(), "Error writing config file: Is a directory (os error 21)");
    // Three messages in all: load's read failure, load's attempt to write the defaults, and
    // set_language's write.
    EXPECT_NE(printed.find("Error reading config file: Is a directory"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error writing default config file: Is a directory"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error writing config file: Is a directory"), std::string::npos) << printed;
}

TEST(SettingsFile, FolderThatCannotBeCreatedIsReported)
{
    TempEnvironment env;
    // A file where the folder should be: neither root nor anyone else can create it.
    test_env::write_text(env.home() / ".config", "not a folder");
    CapturedOutput errors(CapturedOutput::Stream::Stderr);
    // The getter falls back to "auto" while creating the folder and writing the defaults both
    // fail.
    EXPECT_EQ(config::get_language(), "auto");
    std::string printed = errors.finish();
    EXPECT_NE(printed.find("Failed to create config directory: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error writing default config file: "), std::string::npos) << printed;
}

// A disk that is full or read-only: the save's failure is the command's
// error, and the file keeps what it held.
struct FaultCase {
    const char* name;
    friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
    bool read_only; // else full
    std::string error;
};

class SettingsOnABadDisk : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        // Without a mount namespace the cases are skipped rather than failed.
        if (auto why = test_env::ScratchMounts::unavailable())
            GTEST_SKIP() << "no mount namespace for a disk of the test's own: " << *why;
        // The small disk is mounted over the settings folder alone, so only this file's writes
        // meet the fault.
        auto mounted = mounts.mount_small_disk(settings_file(env).parent_path());
        ASSERT_TRUE(mounted.has_value()) << mounted.error();
    }

    // Called by the test after a first good save, so the disk already holds a valid file when it
    // breaks.
    void break_disk()
    {
        auto broken = GetParam().read_only ? mounts.make_read_only(settings_file(env).parent_path())
                                           : mounts.fill(settings_file(env).parent_path());
        ASSERT_TRUE(broken.has_value()) << broken.error();
    }

    TempEnvironment env;
    test_env::ScratchMounts mounts;
};

TEST_P(SettingsOnABadDisk, FailedSaveIsTheErrorAndTheFileKeepsItsSettings)
{
    ASSERT_TRUE(config::save_config(french).has_value());
    const std::string before = test_env::read_text(settings_file(env));
    break_disk();

    CapturedOutput errors(CapturedOutput::Stream::Stderr);
    // Both the whole save and the single-field command fail with the same error, each printing it
    // as one line in this order.
    auto saved = config::save_config({"de", "device_2_Other", {false}});
    auto set = config::set_language("de");
    std::string printed = errors.finish();

    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Error writing config file: " + GetParam().error);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), saved.error());
    EXPECT_EQ(printed, saved.error() + "\n" + set.error() + "\n");
    // The language still reads "fr" and the bytes match, so neither failed write touched the file.
    EXPECT_EQ(config::get_language(), "fr");
    EXPECT_EQ(test_env::read_text(settings_file(env)), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsOnABadDisk,
                         ::testing::Values(FaultCase{"Full", false, "No space left on device (os error 28)"},
                                           FaultCase{"ReadOnly", true, "Read-only file system (os error 30)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file lives: lirra in the XDG config home, never a loose
// config.json in the data home, which another program could have written.
struct PlaceCase {
    const char* name;
    std::optional<std::string> config_home; // relative to the test's root
    std::string expected;                   // relative to the test's root
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SettingsFilePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsFilePlace, FollowsTheConfigHome)
{
    const PlaceCase& c = GetParam();
    TempEnvironment env;
    // A value starting with "/" is placed under the test's root, so "/xdg" becomes root/xdg. A
    // relative value is set as it is.
    if (c.config_home)
        ::setenv("XDG_CONFIG_HOME",
                 c.config_home->starts_with("/") ? (env.root().string() + *c.config_home).c_str()
                                                 : c.config_home->c_str(),
                 1);
    // A decoy in the data home. The expectations check that it is neither read ("auto" below) nor
    // rewritten.
    const std::string other_program = R"({"language": "fr", "input_device": "x", "system_settings": [true]})";
    std::filesystem::create_directories(env.home() / ".local/share");
    test_env::write_text(env.home() / ".local/share/config.json", other_program);

    EXPECT_EQ(config::get_language(), "auto");
    // The first write creates the file at the expected place.
    config::set_language("de");

    EXPECT_EQ(config::get_config_path(), env.root() / c.expected);
    EXPECT_EQ(config::load_config().language, "de");
    EXPECT_NE(test_env::read_text(env.root() / c.expected).find("\"de\""), std::string::npos);
    EXPECT_EQ(test_env::read_text(env.home() / ".local/share/config.json"), other_program);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFilePlace,
                         ::testing::Values(PlaceCase{"Default", std::nullopt, "home/.config/lirra/config.json"},
                                           PlaceCase{"XdgConfigHome", "/xdg", "xdg/lirra/config.json"},
                                           // The base-directory rules ignore a relative path.
                                           PlaceCase{"RelativeXdgConfigHomeIgnored", "relative",
                                                     "home/.config/lirra/config.json"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsCommands, LanguageRoundTripsAndOtherFieldsSurvive)
{
    TempEnvironment env;
    config::save_config(french);
    // An empty language is stored and returned as empty, not replaced by "auto". The other fields
    // keep their saved values.
    config::set_language("");
    EXPECT_EQ(config::get_language(), "");
    config::AppConfig after = config::load_config();
    EXPECT_EQ(after.input_device, "device_1_USB_Mic");
    EXPECT_TRUE(after.system_settings.launch_on_login);
    EXPECT_EQ(config::get_system_settings(), config::SystemSettings{true});
}

TEST(SettingsCommands, SystemSettingsInCompactJson)
{
    TempEnvironment env;
    // The compact form has no spaces, unlike the file's pretty layout, and shows the default
    // false.
    EXPECT_EQ(config::system_settings_to_json(config::get_system_settings()).dump(), R"({"launch_on_login":false})");
}

} // namespace
