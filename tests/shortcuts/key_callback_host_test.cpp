// The key-listener callback as the test host runs it for {"key": ...} lines:
// virtual key codes and CoreGraphics flags in, windows, events and the
// passed-on event out.
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

using test_env::HostClient;
using test_env::Json;
using test_env::TempEnvironment;
using namespace std::chrono_literals;

// Flag bits for each key line's flags field. The cases expect the rules to ignore caps,
// numeric_pad and secondary_fn.
constexpr std::uint64_t caps = 0x10000;
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;
constexpr std::uint64_t numeric_pad = 0x200000;
constexpr std::uint64_t secondary_fn = 0x800000;

// Virtual keys for the keycode field; f18 is one the code table does not handle.
constexpr std::int64_t key_k = 0x28;
constexpr std::int64_t key_a = 0x00;
constexpr std::int64_t digit_1 = 0x12;
constexpr std::int64_t keypad_1 = 0x53;
constexpr std::int64_t space = 0x31;
constexpr std::int64_t escape = 0x35;
constexpr std::int64_t f18 = 0x4F;

// What one press must cause. Start and Stop toggle the recording, Cancel ends a running one, Hide
// hides a recorder left up after a stop, and Pass leaves the event alone.
enum class Outcome { Start, Stop, Cancel, Hide, Pass };

struct KeyStep {
    std::int64_t keycode;
    std::uint64_t flags;
    Outcome outcome;
};

struct CallbackCase {
    const char* name;
    friend void PrintTo(const CallbackCase& c, std::ostream* out) { *out << c.name; }
    // shortcut.json as the host finds it at start; empty for none.
    std::string stored;
    // Pressed in order against one host, so each outcome depends on the steps before it.
    std::vector<KeyStep> steps;
};

// The protocol lines a press with this outcome must cause, in order. Start shows the recorder
// before it announces; Stop only announces.
std::vector<Json> expected_lines(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Start:
        return {{{"window", "recorder"}, {"op", "show"}}, {{"event", "start-recording"}, {"payload", nullptr}}};
    case Outcome::Stop:
        return {{{"event", "stop-recording"}, {"payload", nullptr}}};
    case Outcome::Cancel:
    case Outcome::Hide: // the same lines: a cancel emits nothing
        return {{{"window", "recorder"}, {"op", "hide"}}};
    case Outcome::Pass:
        return {};
    }
    // Reached only for a value outside the enum; it keeps every path returning.
    return {};
}

class KeyCallbackThroughHost : public ::testing::TestWithParam<CallbackCase> {
protected:
    void start_host(const std::string& stored)
    {
        // The file is written before the host starts because the case is about what the host finds
        // at start. An empty string writes no file, so the host's default shortcut is used.
        if (!stored.empty()) {
            std::filesystem::create_directories(env.home() / ".local/share/lirra");
            test_env::write_text(env.home() / ".local/share/lirra/shortcut.json", stored);
        }
        host = std::make_unique<HostClient>(env);
    }

    // Sends one key-down; gives the lines it caused and the event passed on.
    std::pair<std::vector<Json>, Json> press(std::int64_t keycode, std::uint64_t flags)
    {
        // Lines already present are skipped, so only later lines are taken as caused by this
        // press.
        std::size_t before = host->protocol_lines().size();
        Json key = {{"keycode", keycode}, {"flags", flags}};
        host->send_line({{"key", key}});
        // The test counts on one event_out line per key line, so this press's answer is the
        // presses-th such line and not an earlier answer still in the list.
        ++presses;
        int seen = 0;
        auto answer =
            host->wait_for([&](const Json& line) { return line.contains("event_out") && ++seen == presses; }, 10s);
        if (!answer) {
            ADD_FAILURE() << "no answer to key " << key.dump();
            return {std::vector<Json>{}, Json()};
        }
        // The answer echoes the key it belongs to, which checks that it was matched to the right
        // press.
        EXPECT_EQ(answer->at("key"), key);
        std::vector<Json> lines = host->protocol_lines();
        std::vector<Json> caused;
        // The caused lines are those from the skipped prefix up to the answer; lines after the
        // answer are left out.
        for (std::size_t i = before; i < lines.size() && lines[i] != *answer; ++i)
            caused.push_back(lines[i]);
        return {caused, answer->at("event_out")};
    }

    TempEnvironment env;
    std::unique_ptr<HostClient> host;
    int presses = 0;
};

TEST_P(KeyCallbackThroughHost, TogglesCancelsOrPasses)
{
    start_host(GetParam().stored);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const KeyStep& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": keycode " + std::to_string(step.keycode) + ", flags "
                     + std::to_string(step.flags));
        auto [caused, event_out] = press(step.keycode, step.flags);
        EXPECT_EQ(caused, expected_lines(step.outcome));
        // Every outcome but Pass, Cancel and Hide included, blanks the passed-on event to keycode
        // 0 and flags 0.
        Json passed_on = step.outcome == Outcome::Pass ? Json{{"keycode", step.keycode}, {"flags", step.flags}}
                                                       : Json{{"keycode", 0}, {"flags", 0}};
        EXPECT_EQ(event_out, passed_on);
    }
    // The host must exit with status 0, so a crash during the steps fails the case.
    EXPECT_EQ(host->close_and_wait(), 0);
}

// Builds shortcut.json text: stored("12", "KeyK") gives {"modifiers": 12, "code": "KeyK",
// "additional_codes": null}. Both modifiers and additional go in raw, so "null" means no modifiers
// and "[\"KeyB\"]" is a list.
std::string stored(const char* modifiers, const char* code, const char* additional = "null")
{
    return std::string("{\"modifiers\": ") + modifiers + ", \"code\": \"" + code
           + "\", \"additional_codes\": " + additional + "}";
}

// The cases show how stored modifiers match. With no file, control+Space fires even with shift,
// option or Caps Lock added, but never without control. 3 on Space also fires on control alone, 12
// on K fires whenever option is held, and null ignores Caps Lock, Fn and the keypad flag but not
// shift. 0 and 18 never fire, a keypad digit counts as the main digit, and additional codes are
// ignored. Escape cancels only a running recording and otherwise passes, and after a stop it hides
// the recorder. A keycode 0x10000 above space still stops like space.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, KeyCallbackThroughHost,
    ::testing::Values(
        CallbackCase{"DefaultControlSpace",
                     "",
                     {{space, control, Outcome::Start},
                      {space, control, Outcome::Stop},
                      {space, control | shift, Outcome::Start},
                      {space, control | option | caps, Outcome::Stop},
                      {space, 0, Outcome::Pass},
                      {space, shift, Outcome::Pass},
                      {space, command, Outcome::Pass}}},
        CallbackCase{"EscapeCancelsOnlyARunningRecording",
                     "",
                     {{escape, 0, Outcome::Pass},
                      {space, control, Outcome::Start},
                      {escape, shift, Outcome::Cancel},
                      {escape, 0, Outcome::Pass},
                      {space, control, Outcome::Start},
                      {space, control, Outcome::Stop},
                      {escape, 0, Outcome::Hide},
                      {escape, 0, Outcome::Pass}}},
        CallbackCase{
            "ControlShiftSpaceAlsoFiresOnControlSpace",
            stored("3", "Space"),
            {{space, control, Outcome::Start}, {space, control | shift, Outcome::Stop}, {space, shift, Outcome::Pass}}},
        CallbackCase{"CommandOptionKFiresOnOptionK",
                     stored("12", "KeyK"),
                     {{key_k, command, Outcome::Pass},
                      {key_k, option, Outcome::Start},
                      {key_k, option | command | shift, Outcome::Stop},
                      {key_k, command | option, Outcome::Start},
                      {key_k, 0, Outcome::Pass}}},
        CallbackCase{"PlainKeyIgnoresCapsLockAndFn",
                     stored("null", "KeyK"),
                     {{key_k, caps, Outcome::Start},
                      {key_k, shift, Outcome::Pass},
                      {key_k, secondary_fn | numeric_pad, Outcome::Stop},
                      {key_k, 0, Outcome::Start}}},
        CallbackCase{"PresentButEmptyModifiersNeverFire",
                     stored("0", "KeyK"),
                     {{key_k, 0, Outcome::Pass}, {key_k, shift, Outcome::Pass}, {key_k, caps, Outcome::Pass}}},
        CallbackCase{"UnknownModifierBitsNeverMatch",
                     stored("18", "KeyK"),
                     {{key_k, control, Outcome::Pass}, {key_k, control | command, Outcome::Pass}}},
        CallbackCase{"DigitAlsoFiresOnTheKeypad",
                     stored("2", "Digit1"),
                     {{keypad_1, control | numeric_pad, Outcome::Start},
                      {digit_1, control, Outcome::Stop},
                      {keypad_1, 0, Outcome::Pass}}},
        CallbackCase{"KeysOutsideTheTableNeverReachTheRules",
                     "",
                     {{space, control, Outcome::Start},
                      {f18, control, Outcome::Pass},
                      {0x0A, 0, Outcome::Pass},
                      {0x5D, control, Outcome::Pass},
                      {0xAA, control, Outcome::Pass},
                      {0x10000 + escape + 0x100, 0, Outcome::Pass},
                      {0x10000 + space, control, Outcome::Stop}}},
        CallbackCase{"FurtherKeysAreIgnored",
                     stored("2", "KeyA", "[\"KeyB\"]"),
                     {{key_a, control, Outcome::Start}, {key_a, control, Outcome::Stop}}},
        CallbackCase{"ShiftEscapeShortcutStillLeavesEscapeToCancel",
                     stored("1", "Escape"),
                     {{escape, shift, Outcome::Start},
                      {escape, shift, Outcome::Stop},
                      {escape, shift, Outcome::Start},
                      {escape, 0, Outcome::Cancel}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Option plus shift against a stored 12 on K fires through the option rule and prints both
// shortcuts: the stored Modifiers(12) and the Modifiers(5) actually held, which is shift and
// option.
TEST(KeyCallbackOptionRule, PrintsWhatItMatched)
{
    TempEnvironment env;
    std::filesystem::create_directories(env.home() / ".local/share/lirra");
    test_env::write_text(env.home() / ".local/share/lirra/shortcut.json", stored("12", "KeyK"));
    HostClient host(env);
    host.send_line({{"key", {{"keycode", key_k}, {"flags", option | shift}}}});
    EXPECT_TRUE(host.wait_for_output("ALT shortcut detected: key=KeyK, expected=Shortcut { modifiers: "
                                     "Some(Modifiers(12)), code: KeyK }, actual=Shortcut { modifiers: "
                                     "Some(Modifiers(5)), code: KeyK }\n",
                                     10s))
        << host.stdout_text();
    EXPECT_EQ(host.close_and_wait(), 0);
}

// A shortcut set by command takes over at once: the control+Space press sent afterwards must cause
// no event, and ⌘+⇧+K starts the recording.
TEST(KeyCallbackWithCommands, ChangedShortcutTakesEffectAtOnce)
{
    TempEnvironment env;
    HostClient host(env);
    // Request ids count up from 1 for each host, as the expected answers show.
    EXPECT_EQ(host.call("set_recorder_shortcut", {{"shortcut", "⌘+⇧+K"}}), (Json{{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(host.call("get_recorder_shortcut"), (Json{{"id", 2}, {"ok", "⌘+⇧+K"}}));
    host.send_line({{"key", {{"keycode", space}, {"flags", control}}}});
    host.send_line({{"key", {{"keycode", key_k}, {"flags", command | shift}}}});
    auto start = host.wait_for([](const Json& line) { return line.value("event", "") == "start-recording"; }, 10s);
    ASSERT_TRUE(start.has_value());
    std::vector<Json> lines = host.protocol_lines();
    std::vector<Json> events;
    // Only event lines are kept, so the set command's shortcut-changed must come first and
    // start-recording just once.
    for (const Json& line : lines) {
        if (line.contains("event"))
            events.push_back(line["event"]);
    }
    EXPECT_EQ(events, (std::vector<Json>{"shortcut-changed", "start-recording"}))
        << "Control+Space no longer fires; Command+Shift+K does";

    // A reserved combination is refused with an err answer and leaves the stored shortcut as it
    // was, as the next get shows.
    Json refused = host.call("set_recorder_shortcut", {{"shortcut", "⌘+Tab"}});
    EXPECT_EQ(refused.value("err", ""), "This shortcut is reserved by the system and cannot be used. Please choose "
                                        "a different combination of keys.");
    EXPECT_EQ(host.call("get_recorder_shortcut").value("ok", ""), "⌘+⇧+K");
    EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(KeyCallbackWithCommands, StoredShortcutIsActiveFromTheStart)
{
    TempEnvironment env;
    {
        // The scope ends the first host, which stores ⌥+F5, before a second host starts on the
        // same environment. The second must read the shortcut back and fire on it.
        HostClient first(env);
        // The "missing" default tells a null ok, the success answer, apart from an answer with no
        // ok at all.
        EXPECT_EQ(first.call("set_recorder_shortcut", {{"shortcut", "⌥+F5"}}).value("ok", Json("missing")), nullptr);
        EXPECT_EQ(first.close_and_wait(), 0);
    }
    HostClient second(env);
    EXPECT_EQ(second.call("get_recorder_shortcut").value("ok", ""), "⌥+F5");
    // 0x60 is the virtual key named f5 in consumed_keys_test.
    second.send_line({{"key", {{"keycode", 0x60}, {"flags", option}}}});
    EXPECT_TRUE(second.wait_for([](const Json& line) { return line.value("event", "") == "start-recording"; }, 10s));
    EXPECT_EQ(second.close_and_wait(), 0);
}

TEST(KeyCallbackWithCommands, MissingArgumentIsRefusedByName)
{
    TempEnvironment env;
    HostClient host(env);
    // An args object without shortcut is refused with an error naming both the argument and the
    // command; only that prefix is checked.
    Json answer = host.call("set_recorder_shortcut", Json::object());
    EXPECT_TRUE(answer.value("err", "").starts_with("invalid args `shortcut` for command `set_recorder_shortcut`: "))
        << answer.dump();
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
