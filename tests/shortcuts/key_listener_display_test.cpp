// The real key listener on a virtual X display, with key presses from xdotool.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "listener_on_display.h"
#include "platform/key_tap.h"
#include "shortcuts/key_listener.h"
#include "support/test_env.h"
#include "x11_support.h"

namespace {

using shortcuts_test::event;
using shortcuts_test::hide_recorder;
using shortcuts_test::ListenerOnDisplay;
using shortcuts_test::ListenerProcess;
using shortcuts_test::show_recorder;
using shortcuts_test::xdotool;
using test_env::Json;
using test_env::ScopedVariable;
using test_env::VirtualDisplay;
using namespace std::chrono_literals;

namespace flags = platform::event_flags;

// One event as the tap callback saw it, compared field by field with the defaulted ==.
struct SeenEvent {
    platform::EventType type;
    std::int64_t keycode;
    platform::EventFlags flags;
    friend bool operator==(const SeenEvent&, const SeenEvent&) = default;
    // The keycode and flags print in hex to match the test's literals, and the stream is set back
    // to decimal after them.
    friend std::ostream& operator<<(std::ostream& out, const SeenEvent& e)
    {
        return out << "{type " << e.type << ", key 0x" << std::hex << e.keycode << ", flags 0x" << e.flags << std::dec
                   << "}";
    }
};

// Shared between the tap thread, which records, and the test thread, which waits and reads. The
// mutex guards events, and changed is signalled after each push.
struct SeenEvents {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SeenEvent> events;

    // The lock is released before notifying, so a woken waiter can take the mutex at once.
    void record(platform::KeyEvent& event)
    {
        {
            std::lock_guard lock(mutex);
            events.push_back(
                {event.type(), event.integer_field(platform::EventField::keyboard_keycode), event.flags()});
        }
        changed.notify_all();
        // What a callback does to the event stays on it: RECORD only observes.
        event.set_flags(0);
    }

    // Waits up to 10 s; the predicate is checked before sleeping and on each wake, so a count
    // already reached returns true at once.
    bool wait_for_count(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return events.size() >= count; });
    }
};

// The tap layer alone, on a thread of this process.
class KeyTapOnDisplay : public ::testing::Test {
protected:
    // Runs the tap on its own thread and blocks on the promise until the tap exists or has failed,
    // so TearDown always has the tap to stop.
    void start(platform::EventMask mask)
    {
        ASSERT_TRUE(display.ready());
        std::promise<platform::EventTapPtr> started;
        auto tap_ready = started.get_future();
        // started is captured by reference; this is fine because start does not return before
        // tap_ready.get() has the value.
        listener = std::thread([this, mask, &started] {
            auto tap = platform::create_event_tap(mask, [this](platform::KeyEvent& event) { seen.record(event); });
            // If the tap is null or its connection is lost at creation, the thread reports null
            // and ends without running.
            if (!tap || tap->connection_lost()) {
                started.set_value(nullptr);
                return;
            }
            // The tap is enabled before it is published, so once start returns it is already on.
            tap->enable(true);
            started.set_value(tap);
            // run blocks this thread; TearDown ends it through stop.
            tap->run();
        });
        tap = tap_ready.get();
        ASSERT_NE(tap, nullptr) << "no tap on " << display.name();
    }

    // stop comes first, because the thread is inside run and join waits for it to return.
    void TearDown() override
    {
        if (tap != nullptr)
            tap->stop();
        if (listener.joinable())
            listener.join();
    }

    // Returns a copy taken under the lock, since the tap thread may still be adding events.
    std::vector<SeenEvent> events()
    {
        std::lock_guard lock(seen.mutex);
        return seen.events;
    }

    // Members start in declaration order: the display first, then DISPLAY set to its name, so the
    // tap created in start connects to it.
    VirtualDisplay display{shortcuts_test::keyboard_display()};
    ScopedVariable display_env{"DISPLAY", display.name()};
    SeenEvents seen;
    std::thread listener;
    platform::EventTapPtr tap;
};

TEST_F(KeyTapOnDisplay, KeyDownsArriveAsMacKeysWithCoreGraphicsFlags)
{
    start(platform::event_mask_bit(platform::event_type_key_down));
    // Nine keys give seven key downs: the two Caps_Lock presses are missing from the expected
    // list, and their lock shows as alpha_shift on the k typed between them.
    ASSERT_TRUE(xdotool(display.name(), {"key", "ctrl+space", "shift+k", "super+alt+k", "KP_End", "Escape", "Caps_Lock",
                                         "k", "Caps_Lock", "F5"}));
    ASSERT_TRUE(seen.wait_for_count(7)) << ::testing::PrintToString(events());
    // The extra 200 ms lets any event past the seventh arrive, so the exact comparison below would
    // catch it.
    std::this_thread::sleep_for(200ms);
    constexpr auto down = platform::event_type_key_down;
    EXPECT_EQ(events(), (std::vector<SeenEvent>{
                            {down, 0x31, flags::control},
                            {down, 0x28, flags::shift},
                            {down, 0x28, flags::command | flags::alternate},
                            {down, 0x53, flags::numeric_pad},
                            {down, 0x35, 0},
                            {down, 0x28, flags::alpha_shift},
                            {down, 0x60, 0},
                        }));
}

TEST_F(KeyTapOnDisplay, ModifierKeysReportChangedFlagsAndReleasesKeyUps)
{
    start(platform::event_mask_bit(platform::event_type_flags_changed)
          | platform::event_mask_bit(platform::event_type_key_up));
    // With key downs left out of the mask, the Space press itself is not seen, leaving three
    // events.
    ASSERT_TRUE(xdotool(display.name(), {"keydown", "ctrl", "keydown", "space", "keyup", "space", "keyup", "ctrl"}));
    ASSERT_TRUE(seen.wait_for_count(3)) << ::testing::PrintToString(events());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events(), (std::vector<SeenEvent>{
                            {platform::event_type_flags_changed, 0x3B, flags::control},
                            {platform::event_type_key_up, 0x31, flags::control},
                            {platform::event_type_flags_changed, 0x3B, 0},
                        }));
}

TEST_F(KeyTapOnDisplay, HeldKeyRepeatsAsKeyDowns)
{
    start(platform::event_mask_bit(platform::event_type_key_down));
    // k is held for 1 s, long enough for the server to repeat it.
    ASSERT_TRUE(xdotool(display.name(), {"keydown", "k", "sleep", "1", "keyup", "k"}));
    ASSERT_TRUE(seen.wait_for_count(3)) << "the server repeats a held key after about 0.7 s";
    // Every event is the same flagless key down for k, and no key up appears because only key
    // downs are in the mask.
    for (const SeenEvent& event : events())
        EXPECT_EQ(event, (SeenEvent{platform::event_type_key_down, 0x28, 0}));
}

TEST(KeyTapWithoutServer, DisplayWithoutServerGivesNoTapAndNoTrust)
{
    // A display number with no server behind it.
    ScopedVariable gone("DISPLAY", ":" + std::to_string(VirtualDisplay::unused_number()));
    // A missing server yields a null tap, and the permission check below reports false.
    EXPECT_EQ(platform::create_event_tap(shortcuts::key_down_mask, [](platform::KeyEvent&) {}), nullptr);
    EXPECT_FALSE(shortcuts::check_accessibility_permissions());
}

TEST(KeyTapLostServer, RunLoopEndsWhenTheDisplayGoesAway)
{
    // Held in a unique_ptr so the display can be destroyed while the tap is running.
    auto display = std::make_unique<VirtualDisplay>(shortcuts_test::keyboard_display());
    ASSERT_TRUE(display->ready());
    ScopedVariable display_env("DISPLAY", display->name());
    SeenEvents seen;
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread listener([&] {
        auto tap = platform::create_event_tap(shortcuts::key_down_mask,
                                              [&seen](platform::KeyEvent& event) { seen.record(event); });
        if (tap) {
            tap->enable(true);
            tap->run();
        }
        // Set whether run returned or the tap was never made, so the wait below ends in both
        // cases.
        finished.set_value();
    });
    // The server goes away while the tap thread is starting or already running.
    display.reset();
    bool ended = done.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the tap should stop running once its display is gone";
    if (ended)
        listener.join();
    else
        listener.detach(); // nothing else can end it; the process goes soon after
}

TEST_F(ListenerOnDisplay, StartsWithPermissionAndShowsNothing)
{
    std::string out = listener->stdout_text();
    // These lines are expected in this order, though other output may lie between them.
    const char* expected_in_order[] = {
        "Configuration des shortcuts avec les permissions accordées\n",
        "Thread de capture d'événements démarré\n",
        "Tentative de création d'event tap avec location: 0\n",
        "Event tap créé avec succès\n",
        "Run loop source créée avec succès\n",
        "Ajout de la source au run loop\n",
        "Activation de l'event tap\n",
        "Démarrage du run loop\n",
    };
    std::size_t at = 0;
    for (const char* line : expected_in_order) {
        // Each search starts where the previous line was found, which enforces the order.
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    }
    EXPECT_EQ(out.find("AVERTISSEMENT"), std::string::npos) << out;
    // The first location worked, so the fallback location was never tried.
    EXPECT_EQ(out.find("location: 1"), std::string::npos) << out;
    // Starting up with the permission granted emits no event and shows no window.
    EXPECT_EQ(events_and_windows(), std::vector<Json>{});
}

TEST_F(ListenerOnDisplay, ShortcutStartsThenStops)
{
    ASSERT_TRUE(keys({"ctrl+space"}));
    ASSERT_TRUE(listener->wait_for_event("start-recording", 10s));
    // A plain Space in between has no effect; only the second Control+Space stops the recording.
    ASSERT_TRUE(keys({"space", "ctrl+space"}));
    ASSERT_TRUE(listener->wait_for_event("stop-recording", 10s));
    EXPECT_EQ(events_and_windows(),
              (std::vector<Json>{show_recorder, event("start-recording"), event("stop-recording")}));
}

TEST_F(ListenerOnDisplay, EscapeDuringARecordingHidesAndCancels)
{
    listener->send({{"recorder", "capturing"}});
    ASSERT_TRUE(listener->wait_for([](const Json& line) { return line.contains("recorder"); }, 10s));
    // The first Escape comes before any recording and adds no event; the second one hides the
    // recorder and cancels the recording.
    ASSERT_TRUE(keys({"Escape", "ctrl+space", "Escape"}));
    ASSERT_TRUE(listener->wait_for([](const Json& line) { return line == hide_recorder; }, 10s));

    // The restore runs inside the key event, after the window is hidden.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls until osascript has been called or 10 s have passed.
    while (env.calls("osascript").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // The extra 200 ms lets a second call show up, so the count below would catch it.
    std::this_thread::sleep_for(200ms);
    std::size_t seen = listener->lines().size();
    listener->send({{"recorder", "state"}});
    auto state = listener->wait_for([](const Json& line) { return line.contains("recorder"); }, 10s, seen);
    ASSERT_TRUE(state.has_value());
    // The cancel leaves no recording under way.
    EXPECT_EQ((*state)["recorder"], (Json{{"is_recording", false}}));
    EXPECT_EQ(env.calls("osascript").size(), 1u) << "the system audio is restored once";
    EXPECT_EQ(events_and_windows(), (std::vector<Json>{show_recorder, event("start-recording"), hide_recorder}));
}

TEST_F(ListenerOnDisplay, ChangedShortcutTakesEffectAtOnce)
{
    listener->send({{"set", "⌥+K"}});
    ASSERT_TRUE(listener->wait_for([](const Json& line) { return line.contains("set"); }, 10s));
    // Control+Space no longer starts a recording, and Alt+K does.
    ASSERT_TRUE(keys({"ctrl+space", "alt+k"}));
    ASSERT_TRUE(listener->wait_for_event("start-recording", 10s));
    // An extra Shift on Alt+K still counts as the shortcut and stops the recording.
    ASSERT_TRUE(keys({"alt+shift+k"}));
    ASSERT_TRUE(listener->wait_for_event("stop-recording", 10s));
    EXPECT_EQ(events_and_windows(), (std::vector<Json>{event("shortcut-changed"), show_recorder,
                                                       event("start-recording"), event("stop-recording")}));
    EXPECT_NE(listener->stdout_text().find("ALT shortcut detected: key=KeyK"), std::string::npos);
}

TEST(ListenerPermissionGrant, ListenerStartsOnceTheDisplayAppears)
{
    test_env::TempEnvironment env;
    // The number is free now; the display below takes it later.
    int number = VirtualDisplay::unused_number();
    std::string name = ":" + std::to_string(number);
    // The listener starts on a display with no server, so its tap fails.
    ListenerProcess listener(name);
    ASSERT_TRUE(listener.wait_for_output("Échec de création de l'event tap. Assurez-vous", 20s,
                                         ListenerProcess::Stream::Stderr))
        << listener.stdout_text() << listener.stderr_text();
    EXPECT_TRUE(listener.wait_for_event("accessibility-permission-missing", 1s));

    // A server now appears under the same name, and the listener is expected to notice it without
    // a restart.
    VirtualDisplay display(shortcuts_test::keyboard_display(number));
    ASSERT_TRUE(display.ready()) << name;
    auto granted = listener.wait_for_event("accessibility-permission-granted", 15s);
    ASSERT_TRUE(granted.has_value()) << listener.stdout_text();
    // Once the permission is granted, the tap is set up again up to its run loop.
    ASSERT_TRUE(listener.wait_for_output("Démarrage du run loop\n", 10s)) << listener.stdout_text();
    EXPECT_NE(listener.stdout_text().find("Permissions d'accessibilité accordées, réinitialisation des raccourcis\n"),
              std::string::npos);

    // xdotool is called directly, because this test has no fixture providing the keys helper.
    ASSERT_TRUE(xdotool(display.name(), {"key", "ctrl+space"}));
    EXPECT_TRUE(listener.wait_for_event("start-recording", 10s)) << listener.stdout_text();
}

} // namespace
