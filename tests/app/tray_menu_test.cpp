/*
 * Checks the tray menu handler in two ways: through a running host, where a tray line goes in and
 * the protocol lines that come out are compared, and directly on a RecordingAppHandle, where the
 * records it logs are compared. The parameterised suites cover every item against windows that are
 * already open, and against a closed main or credits window that must be created again on the
 * item's page. Other tests pin the settings of recreated windows and show that a repeated About
 * does not create twice. They also cover that the recorder window is left alone, that Quit records
 * only an exit, and the order and exact texts of the built menu.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tray_menu.h"
#include "support/recording_app_handle.h"
#include "support/test_env.h"
#include "ui/application_context.h"

namespace {

using platform::Json;
using test_env::HostClient;
using test_env::TempEnvironment;

// The record a RecordingAppHandle test expects for a plain window operation, such as
// {"window":"main","op":"show"}.
Json op(const std::string& window, const std::string& name) { return {{"window", window}, {"op", name}}; }

// The record expected for a script run in a window; tray navigation to a page is written this way.
Json eval(const std::string& window, const std::string& script)
{
    return {{"window", window}, {"op", "eval"}, {"script", script}};
}

// Window records only: what the handler did to the windows.
std::vector<Json> window_ops(platform::RecordingAppHandle& app)
{
    std::vector<Json> ops;
    // Records without a "window" key are dropped, such as {"exit":0}.
    for (const Json& record : app.records())
        if (record.contains("window"))
            ops.push_back(record);
    return ops;
}

std::vector<Json> host_records_after(HostClient& host, std::size_t first)
{
    auto lines = host.protocol_lines();
    // min() clamps the start, so asking from index 10 when only 7 lines exist gives an empty list
    // rather than an iterator past the end.
    return {lines.begin() + static_cast<long>(std::min(first, lines.size())), lines.end()};
}

// Sends a tray choice and a command behind it: once the command is answered,
// everything the choice caused has been written.
std::vector<Json> choose_through_host(HostClient& host, const std::string& id)
{
    // Counted before the tray line is sent, so only lines written after it are returned.
    std::size_t before = host.protocol_lines().size();
    host.send_line({{"tray", id}});
    // A command sent after the tray line is answered only after the choice has been handled, so
    // its answer marks the point by which every line the choice caused has been written.
    Json answer = host.call("get_language");
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    auto records = host_records_after(host, before);
    // Lines carrying an "id" belong to commands such as the get_language call, not to the tray
    // choice, so they are removed.
    std::erase_if(records, [](const Json& line) { return line.contains("id"); });
    return records;
}

struct OpenWindowCase {
    std::string id;
    std::vector<Json> expected;
};

// gtest prints this instead of the bytes of the struct, so a failing case shows its id.
void PrintTo(const OpenWindowCase& c, std::ostream* os) { *os << c.id; }

class TrayThroughHost : public ::testing::TestWithParam<OpenWindowCase> {};

TEST_P(TrayThroughHost, ActsOnTheExistingWindows)
{
    TempEnvironment env;
    HostClient host(env);
    EXPECT_EQ(choose_through_host(host, GetParam().id), GetParam().expected);
}

// The name generator makes each item's id the test name, which works only while ids stay letters
// and digits.
INSTANTIATE_TEST_SUITE_P(EveryItem, TrayThroughHost,
                         ::testing::Values(OpenWindowCase{"file",
                                                          {op("main", "show"), op("main", "focus"),
                                                           eval("main", "window.location.href = 'file'")}},
                                           OpenWindowCase{"settings",
                                                          {op("main", "show"), op("main", "focus"),
                                                           eval("main", "window.location.href = 'configuration'")}},
                                           OpenWindowCase{"about", {op("credits", "show"), op("credits", "focus")}},
                                           OpenWindowCase{"quit", {Json{{"exit", 0}}}}),
                         [](const auto& info) { return info.param.id; });

TEST(TrayThroughHost, UnknownIdsArePrintedAndChangeNothing)
{
    TempEnvironment env;
    HostClient host(env);
    EXPECT_TRUE(choose_through_host(host, "record").empty());
    EXPECT_TRUE(choose_through_host(host, "File").empty());
    EXPECT_TRUE(choose_through_host(host, "say \"hi\"").empty());
    // Built with an explicit length of 4, so the NUL byte stays in the id instead of ending the
    // string.
    EXPECT_TRUE(choose_through_host(host, std::string("a\0b\x01", 4)).empty());
    EXPECT_TRUE(host.wait_for_output("menu item \"record\" not handled"));
    EXPECT_TRUE(host.wait_for_output("menu item \"File\" not handled"));
    EXPECT_TRUE(host.wait_for_output("menu item \"say \\\"hi\\\"\" not handled"));
    EXPECT_TRUE(host.wait_for_output("menu item \"a\\0b\\u{1}\" not handled"));
    // Unknown items must not stop the host: it still ends with status 0 once its input closes.
    EXPECT_EQ(host.close_and_wait(), 0);
}

// The full create record for the main window; only the url, which is the page to open, varies
// between cases.
Json main_created(const std::string& url)
{
    return {{"window", "main"},
            {"op", "create"},
            {"url", url},
            {"title", "Lirra"},
            {"width", 650},
            {"height", 600},
            {"resizable", false},
            {"always_on_top", false},
            {"hidden_title", true},
            {"decorations", true},
            {"title_bar_style", "visible"}};
}

struct ClosedWindowCase {
    std::string name;
    std::string closed;
    std::string id;
    std::vector<Json> expected;
};

void PrintTo(const ClosedWindowCase& c, std::ostream* os) { *os << c.name; }

class TrayWithClosedWindow : public ::testing::TestWithParam<ClosedWindowCase> {};

TEST_P(TrayWithClosedWindow, CreatesTheWindowAgainOnItsPage)
{
    auto app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
    // Closing first means the handler finds no window and has to create it before showing and
    // focusing it.
    app->close_window(GetParam().closed);
    app::handle_tray_menu_event(app, GetParam().id);
    EXPECT_EQ(window_ops(*app), GetParam().expected);
    EXPECT_TRUE(app->is_visible(GetParam().closed));
}

// The settings item opens the main window on "configuration", and about opens the credits window;
// the closed window is the one that gets created.
INSTANTIATE_TEST_SUITE_P(
    ReCreation, TrayWithClosedWindow,
    ::testing::Values(ClosedWindowCase{"configuration",
                                       "main",
                                       "settings",
                                       {main_created("configuration"), op("main", "show"), op("main", "focus")}},
                      ClosedWindowCase{
                          "file", "main", "file", {main_created("file"), op("main", "show"), op("main", "focus")}},
                      ClosedWindowCase{"credits",
                                       "credits",
                                       "about",
                                       {Json{{"window", "credits"},
                                             {"op", "create"},
                                             {"url", "credits"},
                                             {"title", "Credits"},
                                             {"width", 500},
                                             {"height", 180},
                                             {"resizable", false},
                                             {"always_on_top", true},
                                             {"hidden_title", true},
                                             {"decorations", true},
                                             {"title_bar_style", "visible"}},
                                        op("credits", "show"), op("credits", "focus")}}),
    [](const auto& info) { return info.param.name; });

// These settings are built directly, without a handle, to check the fields the create records
// above do not show.
TEST(TrayMenu, RecreatedWindowsKeepTheShellDefaultsForEverythingElse)
{
    for (const auto& settings : {app::recreated_main_window("file"), app::recreated_credits_window()}) {
        SCOPED_TRACE(settings.label);
        EXPECT_TRUE(settings.visible);
        EXPECT_TRUE(settings.focused);
        EXPECT_TRUE(settings.closable);
        EXPECT_TRUE(settings.minimizable);
        EXPECT_TRUE(settings.maximizable);
        EXPECT_TRUE(settings.shadow);
        EXPECT_FALSE(settings.accept_first_mouse);
        EXPECT_EQ(settings.title_bar_style, platform::TitleBarStyle::Visible);
    }
    // Only the main window is checked here, because the credits window is created always on top,
    // as its create record shows.
    EXPECT_FALSE(app::recreated_main_window("file").always_on_top);
}

TEST(TrayMenu, AboutTwiceOnlyShowsTheCreditsWindowAgain)
{
    auto app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
    app->close_window("credits");
    app::handle_tray_menu_event(app, "about");
    app::handle_tray_menu_event(app, "about");
    auto ops = window_ops(*app);
    // Five operations: create, show and focus for the first About, then only show and focus for
    // the second, because the window exists by then.
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0]["op"], "create");
    EXPECT_EQ((std::vector<Json>{ops.begin() + 3, ops.end()}),
              (std::vector<Json>{op("credits", "show"), op("credits", "focus")}));
}

TEST(TrayMenu, TheRecorderIsNeverTouched)
{
    auto app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
    // The recorder is closed first, so the check below shows that no item created it again.
    app->close_window("recorder");
    for (const char* id : {"file", "settings", "about"})
        app::handle_tray_menu_event(app, id);
    for (const Json& record : window_ops(*app))
        EXPECT_NE(record["window"], "recorder") << record.dump();
    EXPECT_FALSE(app->window_exists("recorder"));
}

TEST(TrayMenu, QuitEndsWithStatusZeroAndNothingElse)
{
    auto app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
    app::handle_tray_menu_event(app, "quit");
    EXPECT_EQ(app->exit_status(), 0);
    EXPECT_EQ(app->records(), (std::vector<Json>{Json{{"exit", 0}}}));
}

TEST(TrayMenu, EntriesInOrderWithTheirExactTexts)
{
    // A 1×1 RGBA image: four bytes, one per channel of its single pixel.
    platform::RgbaImage icon{1, 1, {1, 2, 3, 4}};
    // One icon slot per iconable item; the nullopt leaves Configuration without one.
    auto menu = app::build_tray_menu({icon, std::nullopt, icon});
    ASSERT_EQ(menu.size(), 5u);
    struct Expected {
        std::string id;
        std::string text;
        bool can_have_icon;
        bool has_icon;
    };
    const Expected expected[] = {
        {"file", "Transcribe File" + std::string(15, ' '), true, true},
        {"settings", "Configuration" + std::string(15, ' '), true, false},
        {"about", "About", true, true},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        const auto& item = std::get<platform::MenuItem>(menu[i]);
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.text, expected[i].text);
        EXPECT_EQ(item.can_have_icon, expected[i].can_have_icon);
        EXPECT_EQ(item.icon.has_value(), expected[i].has_icon);
        EXPECT_TRUE(item.enabled);
        EXPECT_FALSE(item.accelerator);
    }
    EXPECT_EQ(std::get<platform::MenuItem>(menu[0]).text.size(), 30u);
    EXPECT_EQ(std::get<platform::MenuItem>(menu[1]).text.size(), 28u);
    // The separator sits at index 3, between About and Quit; Quit is the only item that cannot
    // have an icon.
    EXPECT_TRUE(std::holds_alternative<platform::MenuSeparator>(menu[3]));
    const auto& quit = std::get<platform::MenuItem>(menu[4]);
    EXPECT_EQ(quit.id, "quit");
    EXPECT_EQ(quit.text, "Quit");
    EXPECT_FALSE(quit.can_have_icon);
    EXPECT_FALSE(quit.icon);
}

} // namespace
