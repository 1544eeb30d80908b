// Which key presses the listener keeps from the focused application: those
// the callback acts on, and no other.
#include <gtest/gtest.h>

#include <algorithm>

#include "listener_fixture.h"
#include "shortcuts/consumed_keys.h"
#include "shortcuts/key_callback.h"

namespace {

using platform::ConsumedKey;
using shortcuts::Code;
using shortcuts::Modifiers;
using shortcuts::Shortcut;
namespace flags = platform::event_flags;

// Every bit is set here, but expand masks it down to the four modifier flags, so it stands for any
// mix of the modifiers the entry does not require.
constexpr platform::EventFlags any_of_the_others = ~platform::EventFlags{0};

// One parameter row: the listener state to set up and the presses consumed_keys must then report.
// The rows below are aggregate-initialized by position, so the field order here fixes what each
// value means.
struct ConsumedCase {
    const char* name;
    friend void PrintTo(const ConsumedCase& c, std::ostream* out) { *out << c.name; }
    // Goes into CURRENT_SHORTCUT; nullopt leaves no shortcut active.
    std::optional<Shortcut> active;
    // Goes into SHORTCUT_RECORDING.
    bool recording;
    // Shows the fixture's recorder window before consumed_keys is asked, the state after a stop.
    bool recorder_shown;
    // Whether the fixture's app is stored for the listener at all.
    bool with_app;
    // Virtual key, the modifiers that must be held, and which others may be
    // (any_of_the_others: every combination of the rest; 0: none).
    struct Expected {
        std::uint16_t virtual_key;
        platform::EventFlags required;
        platform::EventFlags optional;
    };
    std::vector<Expected> expected;
};

// Turns the rows into the exact sorted list of ConsumedKey values. Control with any_of_the_others
// gives others = shift|alternate|command and eight keys, from control alone to all four held;
// required 0 with any_of_the_others gives all sixteen; optional 0 gives the single key with just
// its required flags.
std::vector<ConsumedKey> expand(const std::vector<ConsumedCase::Expected>& expected)
{
    constexpr platform::EventFlags four = flags::shift | flags::control | flags::alternate | flags::command;
    std::vector<ConsumedKey> keys;
    for (const auto& e : expected) {
        // Required bits are taken out so no subset repeats them, and bits outside the four
        // modifiers are dropped.
        platform::EventFlags others = e.optional & four & ~e.required;
        // Every subset of `others`.
        for (platform::EventFlags subset = others;; subset = (subset - 1) & others) {
            keys.push_back({e.virtual_key, e.required | subset});
            // (subset - 1) & others walks every subset in descending order and reaches 0 last. The
            // break after pushing 0 ends the walk, since one more step would wrap back to others.
            // With others = 0 the required key is pushed once.
            if (subset == 0)
                break;
        }
    }
    // Sorted, so only the set of keys is compared with the sorted result of consumed_keys, not the
    // order either builds it in.
    std::ranges::sort(keys);
    return keys;
}

class ConsumedKeys : public shortcuts_test::ListenerCellsTest, public ::testing::WithParamInterface<ConsumedCase> {};

TEST_P(ConsumedKeys, AreThePressesTheCallbackActsOn)
{
    const ConsumedCase& c = GetParam();
    *shortcuts::CURRENT_SHORTCUT.lock() = c.active;
    *shortcuts::SHORTCUT_RECORDING.lock() = c.recording;
    if (c.with_app)
        shortcuts::store_listener_app({app, &states});
    // A recorder that is shown while recording is off makes Escape consumed, as the rows for this
    // case expect.
    if (c.recorder_shown) {
        ASSERT_TRUE(app->show_window("recorder").has_value());
    }

    std::vector<ConsumedKey> keys = shortcuts::consumed_keys();
    std::ranges::sort(keys);
    EXPECT_EQ(keys, expand(c.expected));
}

constexpr std::uint16_t space = 0x31;
constexpr std::uint16_t escape = 0x35;
constexpr std::uint16_t key_k = 0x28;
constexpr std::uint16_t digit_1 = 0x12;
constexpr std::uint16_t keypad_1 = 0x53;
constexpr std::uint16_t f5 = 0x60;

// Modifiers{2} is what pressed_combination gives for control alone.
const Shortcut control_space{Modifiers{2}, Code::Space};

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ConsumedKeys,
    ::testing::Values(
        ConsumedCase{"ControlSpaceWithAnyOtherModifiers",
                     control_space,
                     false,
                     false,
                     true,
                     {{space, flags::control, any_of_the_others}}},
        ConsumedCase{"EscapeWithAnyModifiersWhileRecording",
                     control_space,
                     true,
                     false,
                     true,
                     {{space, flags::control, any_of_the_others}, {escape, 0, any_of_the_others}}},
        ConsumedCase{"EscapeWhileTheRecorderIsShown",
                     control_space,
                     false,
                     true,
                     true,
                     {{space, flags::control, any_of_the_others}, {escape, 0, any_of_the_others}}},
        ConsumedCase{"ExactShortcutOnDigitAndKeypadDigit",
                     Shortcut{Modifiers{3}, Code::Digit1},
                     false,
                     false,
                     true,
                     {{digit_1, flags::control | flags::shift, 0}, {keypad_1, flags::control | flags::shift, 0}}},
        ConsumedCase{
            "PlainKeyOnlyWithoutModifiers", Shortcut{std::nullopt, Code::F5}, false, false, true, {{f5, 0, 0}}},
        ConsumedCase{"OptionShortcutWithAnyOtherModifiers",
                     Shortcut{Modifiers{12}, Code::KeyK},
                     false,
                     false,
                     true,
                     {{key_k, flags::alternate, any_of_the_others}}},
        ConsumedCase{"EmptyModifierSetNeverFires", Shortcut{Modifiers{0}, Code::KeyK}, false, false, true, {}},
        ConsumedCase{"NoActiveShortcut", std::nullopt, false, false, true, {}},
        ConsumedCase{
            "WithoutApplicationOnlyEscapeActs", control_space, true, false, false, {{escape, 0, any_of_the_others}}}),
    [](const auto& info) { return std::string(info.param.name); });

using ConsumedKeysAndCallback = shortcuts_test::ListenerCellsTest;

// The set agrees with the callback for every key and modifier set.
TEST_F(ConsumedKeysAndCallback, KeepExactlyThePressesTheCallbackChanges)
{
    shortcuts::store_listener_app({app, &states});
    // The shortcuts checked are control+Space, Modifiers{5} (shift and option) on A, and
    // Modifiers{8} (command) on Escape, the last one sharing its key with cancel.
    for (Shortcut active : {control_space, Shortcut{Modifiers{5}, Code::KeyA}, Shortcut{Modifiers{8}, Code::Escape}}) {
        *shortcuts::CURRENT_SHORTCUT.lock() = active;
        *shortcuts::SHORTCUT_RECORDING.lock() = false;
        (void)app->hide_window("recorder");
        // Taken once per shortcut with recording off and the recorder hidden; every press below
        // starts from that same state.
        const auto consumed = shortcuts::consumed_keys();
        for (std::uint16_t virtual_key = 0; virtual_key < shortcuts::virtual_key_limit; ++virtual_key) {
            for (platform::EventFlags set = 0; set < 16; ++set) {
                // Moves the four bits of set up by modifier_flag_shift, giving sixteen held-flag
                // combinations per key.
                platform::EventFlags held = set << shortcuts::modifier_flag_shift;
                bool kept = std::ranges::find(consumed, ConsumedKey{virtual_key, held}) != consumed.end();
                platform::KeyEvent event(platform::event_type_key_down, virtual_key, held);
                shortcuts::callback(platform::event_type_key_down, &event);
                // The callback blanks an event it acts on to keycode 0 and flags 0. Virtual key 0
                // with no flags is already blank and cannot show an action, so it counts as not
                // acted on.
                bool acted = event.integer_field(platform::EventField::keyboard_keycode) == 0 && event.flags() == 0
                             && !(virtual_key == 0 && held == 0);
                // After each check the recording flag is cleared and the recorder hidden again.
                // Otherwise a press that started a recording would make Escape act on the next
                // iteration.
                EXPECT_EQ(kept, acted) << "virtual key " << virtual_key << ", flags " << held;
                *shortcuts::SHORTCUT_RECORDING.lock() = false;
                (void)app->hide_window("recorder");
            }
        }
    }
}

} // namespace
