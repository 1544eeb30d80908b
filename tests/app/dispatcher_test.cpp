/*
 * Checks the command dispatcher's error texts and argument reading at three levels: whole calls
 * through the test host, single rows of the command table run with no registered state, and the
 * Arguments reader on its own. Parameterised cases pair an input with the exact error text it must
 * produce, and the PrintTo overloads make gtest print each case by its name. The host tests also
 * check that a refused call leaves stored settings as they were, and that a fresh home gets a
 * settings file with defaults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/argument_readers.h"
#include "app/arguments.h"
#include "app/command_table.h"
#include "support/test_env.h"

namespace {

using test_env::HostClient;
using test_env::Json;
using test_env::TempEnvironment;

// One host call and the exact `err` text it must be answered with.
struct DispatchCase {
    const char* name;
    std::string command;
    Json args;
    std::string error;
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class DispatcherErrors : public ::testing::TestWithParam<DispatchCase> {};

// value() substitutes `<no error>` when the answer has no err key, so a call that wrongly succeeds
// fails with a readable mismatch and the whole answer printed.
TEST_P(DispatcherErrors, AnswersWithTheExactText)
{
    TempEnvironment env;
    HostClient host(env);
    Json answer = host.call(GetParam().command, GetParam().args);
    EXPECT_EQ(answer.value("err", std::string("<no error>")), GetParam().error) << answer.dump();
}

// Lookup is exact: a change of case, a trailing space and an internal step name all give not
// found. The name appears verbatim, so the trailing-space case has two spaces before `not found`.
// A non-object payload is reported as a missing key, not as a type error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherErrors,
    ::testing::Values(
        DispatchCase{"unknown", "no_such_command", Json::object(), "Command no_such_command not found"},
        DispatchCase{"internal_step_is_no_command", "paste_text_with_applescript", Json::object(),
                     "Command paste_text_with_applescript not found"},
        DispatchCase{"case_differs", "Get_Language", Json::object(), "Command Get_Language not found"},
        DispatchCase{"trailing_space", "get_language ", Json::object(), "Command get_language  not found"},
        DispatchCase{
            "missing_key", "set_language", Json::object(),
            "invalid args `language` for command `set_language`: command set_language missing required key language"},
        DispatchCase{
            "payload_not_object", "set_language", Json::array({"fr"}),
            "invalid args `language` for command `set_language`: command set_language missing required key language"},
        DispatchCase{
            "wrong_type", "set_language", Json{{"language", 3}},
            "invalid args `language` for command `set_language`: invalid type: integer `3`, expected a string"},
        DispatchCase{"null_value", "set_language", Json{{"language", nullptr}},
                     "invalid args `language` for command `set_language`: invalid type: null, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first call is asserted, which also pins its id at 1. The second call uses a wrong key and is
// refused, and the language stays as the first call set it.
TEST(Dispatcher, RefusedArgumentsLeaveTheSettingsUntouched)
{
    TempEnvironment env;
    HostClient host(env);
    ASSERT_EQ(host.call("set_language", {{"language", "de"}}), (Json{{"id", 1}, {"ok", nullptr}}));
    host.call("set_language", {{"lang", "fr"}});
    EXPECT_EQ(host.call("get_language")["ok"], "de");
}

// Unknown keys, here an array under `unused`, are not read. value() falls back to "x" so that a
// missing ok key can't pass as null.
TEST(Dispatcher, ExtraKeysAreIgnored)
{
    TempEnvironment env;
    HostClient host(env);
    EXPECT_EQ(host.call("set_language", {{"language", "fr"}, {"unused", {1, 2}}}).value("ok", Json("x")), nullptr);
    EXPECT_EQ(host.call("get_language")["ok"], "fr");
}

// On an empty home the first read yields `auto`, and the settings file is written with the
// defaults in this exact layout of two-space indentation and key order. The host must then exit
// with status 0.
TEST(Dispatcher, SettingsThroughTheHostOnAnEmptyHome)
{
    TempEnvironment env;
    HostClient host(env);
    EXPECT_EQ(host.call("get_language")["ok"], "auto");
    EXPECT_EQ(test_env::read_text(env.home() / ".config/lirra/config.json"),
              "{\n  \"language\": \"auto\",\n  \"input_device\": \"default\",\n  \"system_settings\": {\n"
              "    \"launch_on_login\": false\n  }\n}");
    EXPECT_EQ(host.call("set_language", {{"language", "ja"}})["ok"], nullptr);
    EXPECT_EQ(host.call("get_language")["ok"], "ja");
    EXPECT_EQ(host.call("get_system_settings")["ok"], (Json{{"launch_on_login", false}}));
    EXPECT_EQ(host.close_and_wait(), 0);
}

// download_model answers later, but a missing key is still answered with the same text the
// synchronous commands use.
TEST(Dispatcher, AsynchronousCommandWithAMissingArgumentAnswersLikeASynchronousOne)
{
    TempEnvironment env;
    HostClient host(env);
    Json answer = host.call("download_model", Json::object());
    EXPECT_EQ(
        answer.value("err", std::string()),
        "invalid args `modelName` for command `download_model`: command download_model missing required key modelName");
}

// insert's second member is false for a duplicate, and that entry's name is printed. The internal
// step must not be a row at all.
TEST(CommandTable, NamesAreUnique)
{
    std::set<std::string_view> names;
    for (const auto& entry : app::command_table())
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_FALSE(names.contains("paste_text_with_applescript"));
}

// Runs one table row directly with a payload, outside the host.
struct RowCase {
    const char* name;
    std::string command;
    app::Payload payload;
    std::string error;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class CommandRows : public ::testing::TestWithParam<RowCase> {};

// No state is registered: a row that touched one before its arguments were
// read would stop the process.
TEST_P(CommandRows, AnswerTheFirstArgumentThatCannotBeRead)
{
    // The row is looked up by its exact name, and a missing row stops the case before run is
    // called.
    const auto& table = app::command_table();
    auto entry = std::find_if(table.begin(), table.end(), [](const auto& e) { return e.name == GetParam().command; });
    ASSERT_NE(entry, table.end());
    platform::StateRegistry states;
    app::Arguments args(GetParam().command, GetParam().payload);
    app::CommandResult result = entry->run(app::CommandCall{args, states, nullptr});
    // If the row wrongly succeeds, its result is printed.
    ASSERT_FALSE(result.has_value()) << result->dump();
    EXPECT_EQ(result.error(), GetParam().error);
}

app::Payload json_payload(const char* text) { return app::Payload::from_json_text(text); }

// Arguments are read in order and the first unreadable one is reported. While fileData is bad, the
// bad fileName is never named; it is reached only once fileData reads. A bytes payload gets its
// own reason instead of a missing-key one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRows,
    ::testing::Values(
        RowCase{"flag_missing", "set_launch_on_login", json_payload("{}"),
                "invalid args `enabled` for command `set_launch_on_login`: command set_launch_on_login missing "
                "required key enabled"},
        RowCase{"flag_as_text", "set_launch_on_login", json_payload(R"({"enabled":"yes"})"),
                "invalid args `enabled` for command `set_launch_on_login`: invalid type: string \"yes\", expected a "
                "boolean"},
        RowCase{"flag_in_bytes_payload", "set_launch_on_login", app::Payload::from_bytes({1}),
                "invalid args `enabled` for command `set_launch_on_login`: command set_launch_on_login expected a "
                "value for key enabled but the IPC call used a bytes payload"},
        RowCase{"first_of_two_missing", "transcribe_audio_file", json_payload("{}"),
                "invalid args `fileData` for command `transcribe_audio_file`: command transcribe_audio_file missing "
                "required key fileData"},
        RowCase{"first_of_two_wrong", "transcribe_audio_file", json_payload(R"({"fileData":"x","fileName":3})"),
                "invalid args `fileData` for command `transcribe_audio_file`: invalid type: string \"x\", expected a "
                "sequence"},
        RowCase{"second_after_good_first", "transcribe_audio_file", json_payload(R"({"fileData":[1],"fileName":3})"),
                "invalid args `fileName` for command `transcribe_audio_file`: invalid type: integer `3`, expected a "
                "string"},
        RowCase{"task_before_its_states", "download_model", json_payload(R"({"modelName":false})"),
                "invalid args `modelName` for command `download_model`: invalid type: boolean `false`, expected a "
                "string"},
        RowCase{"before_window_and_state", "set_recorder_shortcut", json_payload(R"({"shortcut":null})"),
                "invalid args `shortcut` for command `set_recorder_shortcut`: invalid type: null, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// `ok` decides whether `result` holds the expected bytes or the error text that follows the common
// prefix.
struct BytesCase {
    const char* name;
    std::string payload;
    std::string result; // bytes as text, or the error text
    bool ok;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class ByteArguments : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ByteArguments, AreReadAsAStream)
{
    // The payload is JSON text, so byte data arrives as an array of integers, each read as one
    // byte.
    app::Payload payload = app::Payload::from_json_text(GetParam().payload);
    app::Arguments args("transcribe_audio_file", payload);
    auto bytes = args.bytes("fileData");
    ASSERT_EQ(bytes.has_value(), GetParam().ok) << (bytes ? "" : bytes.error());
    if (bytes)
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), GetParam().result);
    else
        EXPECT_EQ(bytes.error(), "invalid args `fileData` for command `transcribe_audio_file`: " + GetParam().result);
}

// Each element must be an integer from 0 to 255. E.g. [72,105,0,255] reads as the four bytes of
// "Hi\0\xff", while 256, -1, 1.5 and a nested array each fail on that element. Only the top-level
// key counts: a fileData nested inside x is skipped. An empty array is a valid empty result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteArguments,
    ::testing::Values(
        BytesCase{"plain", R"({"fileData":[72,105,0,255],"fileName":"a.wav"})", std::string("Hi\0\xff", 4), true},
        BytesCase{"after_other_members", R"({"x":{"fileData":[1]},"y":[[2]],"fileData":[65]})", "A", true},
        BytesCase{"empty", R"({"fileData":[]})", "", true},
        BytesCase{"too_large", R"({"fileData":[1,256]})", "invalid value: integer `256`, expected u8", false},
        BytesCase{"negative", R"({"fileData":[-1]})", "invalid value: integer `-1`, expected u8", false},
        BytesCase{"fraction", R"({"fileData":[1.5]})", "invalid type: floating point `1.5`, expected u8", false},
        BytesCase{"nested", R"({"fileData":[[1]]})", "invalid type: sequence, expected u8", false},
        BytesCase{"not_an_array", R"({"fileData":"abc"})", "invalid type: string \"abc\", expected a sequence", false},
        BytesCase{"missing", R"({"fileName":"a.wav"})", "command transcribe_audio_file missing required key fileData",
                  false},
        BytesCase{"payload_not_object", R"([72])", "command transcribe_audio_file missing required key fileData",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A bytes payload has no keys, so even a text argument is refused with the bytes-payload reason.
TEST(Arguments, BytesPayloadIsRefusedWithItsOwnReason)
{
    app::Payload payload = app::Payload::from_bytes({1, 2, 3});
    app::Arguments args("set_language", payload);
    EXPECT_EQ(args.text("language").error(),
              "invalid args `language` for command `set_language`: command set_language expected a value for key "
              "language but the IPC call used a bytes payload");
}

} // namespace
