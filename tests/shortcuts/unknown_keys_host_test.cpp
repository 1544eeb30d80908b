// Shortcut texts that name no key the parser knows, as the page may send
// them: refused with the part named, and nothing is grabbed in their place
// (the letter N used to be, in every application).
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

using test_env::HostClient;
using test_env::Json;
using namespace std::chrono_literals;

constexpr std::int64_t key_n = 0x2D;
constexpr std::int64_t space = 0x31;
constexpr std::uint64_t control = 0x40000;

struct UnknownCase {
    std::string text;
    std::string error;
    std::uint64_t flags; // the modifiers the text names, held with N
};

TEST(UnknownShortcutKeys, AreRefusedAndNothingTakesTheirPlace)
{
    test_env::TempEnvironment env;
    HostClient host(env);
    const UnknownCase cases[] = {
        {"F24", "Unknown key in shortcut: 'F24'", 0}, {"Foo", "Unknown key in shortcut: 'Foo'", 0},
        {"", "Empty part in shortcut: ''", 0},        {"Control+F13", "Unknown key in shortcut: 'F13'", control},
        {"⌃", "No key in shortcut: '⌃'", control},
    };
    int presses = 0;
    auto press = [&](std::int64_t keycode, std::uint64_t flags) {
        Json key = {{"keycode", keycode}, {"flags", flags}};
        host.send_line({{"key", key}});
        int seen = 0;
        ++presses;
        auto answer =
            host.wait_for([&](const Json& line) { return line.contains("event_out") && ++seen == presses; }, 10s);
        return answer ? answer->at("event_out") : Json();
    };
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        Json answer = host.call("set_recorder_shortcut", {{"shortcut", c.text}});
        EXPECT_EQ(answer.value("err", ""), c.error) << answer.dump();
        EXPECT_EQ(host.call("get_recorder_shortcut")["ok"], "⌃+Space");
        EXPECT_EQ(press(key_n, c.flags), Json({{"keycode", key_n}, {"flags", c.flags}})) << "N was taken";
    }
    EXPECT_FALSE(std::filesystem::exists(env.home() / ".local/share/lirra/shortcut.json"));
    EXPECT_EQ(press(space, control), Json({{"keycode", 0}, {"flags", 0}})) << "the stored shortcut still acts";
    auto lines = host.protocol_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Json({{"event", "shortcut-changed"}, {"payload", nullptr}})), 0);
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
