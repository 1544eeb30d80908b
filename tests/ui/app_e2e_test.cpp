// The real executable under a virtual display. Skipped when the desktop app
// is not built.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/long_history.h"
#include "support/test_env.h"
#include "ui/app_session.h"

#ifdef LIRRA_APP

#include "ui/app_session_test.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ui_test::AppSession;
using ui_test::colours_in;
using ui_test::DesktopTheme;
using ui_test::grey_level;
namespace fs = std::filesystem;

const fs::path screenshots = fs::path(LIRRA_APP).parent_path() / "test-screenshots";

// The share of a region's pixels that have exactly `colour`.
double share_of_colour(const fs::path& image, const std::string& geometry, const std::string& colour)
{
    auto ran = test_env::run_tool({"convert", image.string(), "-crop", geometry, "+repage", "-fill", "black", "+opaque",
                                   colour, "-fill", "white", "-opaque", colour, "-colorspace", "Gray", "-format",
                                   "%[fx:mean]", "info:"});
    return ran.ok() ? std::atof(ran.out.c_str()) : -1;
}

// Pixels that differ between two images in a region.
long changed_pixels(const fs::path& a, const fs::path& b, const std::string& geometry)
{
    auto ran = test_env::run_tool(
        {"compare", "-metric", "AE", a.string() + "[" + geometry + "]", b.string() + "[" + geometry + "]", "null:"});
    return ran.ran ? std::atol(ran.err.c_str()) : -1;
}

// The first menu icon of a tray layout, as the PNG it was exported as.
bool first_menu_icon(const std::string& layout, const fs::path& file)
{
    auto at = layout.find("'icon-data': <[byte ");
    auto end = layout.find("]>", at);
    if (at == std::string::npos || end == std::string::npos)
        return false;
    std::istringstream in(layout.substr(at + 20, end - at - 20));
    std::string png;
    for (std::string byte; std::getline(in, byte, ',');)
        png += char(std::stoi(byte, nullptr, 16));
    std::ofstream(file, std::ios::binary) << png;
    return fs::file_size(file) == png.size() && png.size() > 8;
}

class RealApp : public ui_test::AppSessionTest {
protected:
    void start(const char* executable) { app.emplace(executable, env.root() / "run", &display); }

    // Waits for the window to be drawn, then keeps a screenshot of it.
    fs::path shoot(const std::string& name)
    {
        std::this_thread::sleep_for(2s);
        fs::path file = screenshots / (name + ".png");
        EXPECT_TRUE(app->desktop().screenshot(file));
        return file;
    }

    bool wait_visible(const std::string& title) { return wait_mapped(title, true, 20s); }
    bool wait_hidden(const std::string& title) { return wait_mapped(title, false, 20s); }
};

TEST_F(RealApp, StartsHiddenWithItsPagesLoadedAndIsRunFromTheTray)
{
    start(LIRRA_APP);
    for (const char* line :
         {"page loaded in main: lirra://localhost/", "page loaded in recorder: lirra://localhost/recorder",
          "page loaded in credits: lirra://localhost/credits"})
        ASSERT_TRUE(app->wait_for_output(line)) << line;
    auto loaded = std::chrono::steady_clock::now() - app->started();
    std::cout << "all three pages loaded after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(loaded).count() << " ms\n";
    EXPECT_TRUE(app->desktop().visible_window_titles().empty());

    std::string layout = app->desktop().tray_layout();
    auto items = app->desktop().tray_items();
    for (const char* label : {"Transcribe File               ", "Configuration               ", "About", "Quit"})
        EXPECT_TRUE(items.contains(label)) << label << " in " << layout.substr(0, 300);
    EXPECT_NE(layout.find("'type': <'separator'>"), std::string::npos);
    std::size_t icons = 0;
    for (auto at = layout.find("'icon-data'"); at != std::string::npos; at = layout.find("'icon-data'", at + 1))
        ++icons;
    EXPECT_EQ(icons, 3u);

    ASSERT_TRUE(app->desktop().choose_tray_item("Configuration               ").ok());
    ASSERT_TRUE(wait_visible("Lirra"));
    EXPECT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/configuration"));
    auto main_shot = shoot("main-configuration");
    EXPECT_GT(colours_in(main_shot, "650x600+0+0"), 20);

    // Closed with its own button, `main` is gone; the tray builds it again on the asked page.
    ASSERT_TRUE(app->desktop().click(27, 25));
    ASSERT_TRUE(wait_hidden("Lirra"));
    ASSERT_TRUE(app->desktop().choose_tray_item("Transcribe File               ").ok());
    ASSERT_TRUE(wait_visible("Lirra"));
    EXPECT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/file"));
    auto recreated_shot = shoot("main-recreated");
    EXPECT_GT(colours_in(recreated_shot, "650x600+0+40"), 20);

    ASSERT_TRUE(app->desktop().choose_tray_item("About").ok());
    ASSERT_TRUE(wait_visible("Credits"));
    auto credits_shot = shoot("credits");
    EXPECT_GT(colours_in(credits_shot, "500x180+0+0"), 20);

    // The process ends before it can answer the click, so only the exit tells.
    app->desktop().choose_tray_item("Quit");
    EXPECT_EQ(app->wait_exit(10s), 0);
}

// The real app on a light and on a dark desktop: pages, header bar and tray
// icons take the desktop's variant; right-clicking a page opens no menu.
class ThemedApp : public ui_test::Themed<RealApp> {
protected:
    // A screenshot once a region of the page has been drawn (the window's own
    // buttons alone do not count) and stays the same.
    fs::path shoot_settled(const std::string& name, const std::string& geometry)
    {
        fs::path file = screenshots / (name + ".png");
        fs::path previous = screenshots / (name + "-previous.png");
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1s);
            if (!app->desktop().screenshot(file))
                continue;
            if (colours_in(file, geometry) > 20 && fs::exists(previous)
                && changed_pixels(previous, file, geometry) == 0)
                break;
            fs::copy_file(file, previous, fs::copy_options::overwrite_existing);
        }
        fs::remove(previous);
        return file;
    }

    // Light or dark, as the theme asks, with a margin either side of mid grey.
    void expect_variant(double level, const std::string& what)
    {
        if (GetParam().dark)
            EXPECT_LT(level, 0.4) << what << " is dark";
        else
            EXPECT_GT(level, 0.6) << what << " is light";
    }
};

TEST_P(ThemedApp, DrawsPagesHeaderBarAndMenuIconsInTheDesktopsVariant)
{
    const std::string theme = GetParam().name;
    // The History page then shows a long list of cards.
    test_env::write_long_history(env.home(), 10000);
    start(LIRRA_APP);
    ASSERT_TRUE(app->wait_for_output("page loaded in credits: lirra://localhost/credits"));

    // The menu icons' glyphs: dark on a light menu, light on a dark one.
    fs::path icon = screenshots / (theme + "-menu-icon.png");
    ASSERT_TRUE(first_menu_icon(app->desktop().tray_layout(), icon));
    double glyph = grey_level(icon, "16x16+0+0");
    if (GetParam().dark)
        EXPECT_GT(glyph, 0.53) << "the icon is light";
    else
        EXPECT_LT(glyph, 0.47) << "the icon is dark";

    ASSERT_TRUE(app->desktop().choose_tray_item("Configuration               ").ok());
    ASSERT_TRUE(wait_visible("Lirra"));
    ASSERT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/configuration"));
    auto configuration = shoot_settled(theme + "-configuration", "400x300+250+300");
    expect_variant(grey_level(configuration, "150x60+20+300"), "the sidebar");

    // A right click shows no browser menu over the page.
    ASSERT_TRUE(app->desktop().click(420, 560, 3));
    auto clicked = shoot(theme + "-right-click");
    EXPECT_EQ(changed_pixels(configuration, clicked, "400x300+250+300"), 0);

    // The sidebar's other pages.
    for (auto [label, y] : {std::pair{"models", 64}, {"file", 116}, {"history", 168}}) {
        ASSERT_TRUE(app->desktop().click(100, y));
        shoot_settled(theme + "-" + label, "450x400+200+40");
    }

    // Closed and made again by the tray, `main` has a header bar of the same variant as its page.
    ASSERT_TRUE(app->desktop().click(27, 25));
    ASSERT_TRUE(wait_hidden("Lirra"));
    ASSERT_TRUE(app->desktop().choose_tray_item("Transcribe File               ").ok());
    ASSERT_TRUE(wait_visible("Lirra"));
    auto recreated = shoot_settled(theme + "-main-recreated", "450x400+200+80");
    expect_variant(grey_level(recreated, "300x8+300+4"), "the header bar");
    expect_variant(grey_level(recreated, "150x60+20+350"), "the page below it");

    ASSERT_TRUE(app->desktop().choose_tray_item("About").ok());
    ASSERT_TRUE(wait_visible("Credits"));
    shoot_settled(theme + "-credits", "300x120+100+30");
}

INSTANTIATE_TEST_SUITE_P(Desktops, ThemedApp,
                         ::testing::Values(DesktopTheme{"light", "Adwaita", false},
                                           DesktopTheme{"dark", "Adwaita:dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Months of dictation: the History page is drawn while the window still
// answers clicks, and a card's delete button reaches the record.
TEST_F(RealApp, ALongHistoryIsDrawnAndItsCardsAnswerClicks)
{
    const std::vector<std::string> ids = test_env::write_long_history(env.home(), 10000);
    const fs::path records = env.home() / ".whisper" / "transcriptions";
    start(LIRRA_APP);
    ASSERT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/"));
    ASSERT_TRUE(app->desktop().choose_tray_item("Transcribe File               ").ok());
    ASSERT_TRUE(wait_visible("Lirra"));
    ASSERT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/file"));
    // The light desktop's colours: the upload area's grey, then the first
    // card's white face under the heading, at the same place.
    const fs::path shot = screenshots / "long-history.png";
    auto drawn = [&](const char* colour) {
        return test_env::poll_until(60s, [&] {
            return app->desktop().screenshot(shot) && share_of_colour(shot, "300x40+240+200", colour) > 0.8;
        });
    };
    ASSERT_TRUE(drawn("#e9e9ec")) << "the audio-file page was not drawn";
    ASSERT_TRUE(app->desktop().click(100, 168));
    ASSERT_TRUE(drawn("#ffffff")) << "no card drawn";
    ASSERT_TRUE(app->desktop().click(573, 185));
    EXPECT_TRUE(test_env::poll_until(30s, [&] { return !fs::exists(records / (ids[0] + ".json")); }))
        << "the newest record was not deleted";
    EXPECT_TRUE(fs::exists(records / (ids[1] + ".json")));
    shoot("long-history-deleted");
}

TEST_F(RealApp, ExitsWithStatus101WithoutADisplay)
{
    app.emplace(LIRRA_APP, env.root() / "run", nullptr);
    EXPECT_EQ(app->wait_exit(30s), 101);
    EXPECT_NE(app->output().find("error while running lirra application: "), std::string::npos);
}

json report(AppSession& session, const std::string& window, const std::string& name)
{
    auto value = session.wait_for_report(window, name, 60s);
    EXPECT_TRUE(value) << "no report " << window << "/" << name;
    return value.value_or(json());
}

TEST_F(RealApp, PagesReachCommandsAndEventsThroughTheBridge)
{
    start(LIRRA_PROBE_APP);
    ASSERT_TRUE(app->wait_for_report("main", "done", 90s)) << "the main probe did not finish";

    EXPECT_EQ(report(*app, "main", "bridge_type"), "function");
    EXPECT_EQ(report(*app, "main", "get_language"), (json{{"ok", "auto"}}));
    EXPECT_EQ(report(*app, "main", "unknown"), (json{{"err", "Command no_such_command not found"}}));
    EXPECT_EQ(report(*app, "main", "bad_args"), (json{{"err", "invalid args `language` for command `set_language`: "
                                                              "command set_language missing required key language"}}));
    EXPECT_EQ(report(*app, "main", "builtin_unknown"), (json{{"err", "Command plugin:window|close not found"}}));
    EXPECT_EQ(report(*app, "main", "serving"), (json{{"root", true},
                                                     {"empty", true},
                                                     {"recorder", true},
                                                     {"recorder_slash", true},
                                                     {"file", true},
                                                     {"unknown", true},
                                                     {"encoded", true},
                                                     {"script_type", "text/javascript"},
                                                     {"page_type", "text/html"}}));
    std::string large = report(*app, "main", "large_async").value("err", "");
    EXPECT_TRUE(large.starts_with("invalid args `modelName` for command `download_model`: ")) << large;

    // Events: both subscriptions of main were made, one was ended again.
    json numbers = report(*app, "main", "listen");
    ASSERT_TRUE(numbers.is_array() && numbers.size() == 2) << numbers;
    EXPECT_EQ(report(*app, "main", "unlisten"), (json{{"ok", nullptr}}));
    json seen = report(*app, "main", "events_seen");
    EXPECT_GE(seen.value("first", 0), 1) << seen;
    EXPECT_EQ(seen.value("second", -1), 0) << seen;
    EXPECT_EQ(report(*app, "main", "event"),
              (json{{"event", "shortcut-changed"}, {"id", numbers[0]}, {"payload", nullptr}}));
    json recorder_number = report(*app, "recorder", "listen");
    EXPECT_EQ(report(*app, "recorder", "event"),
              (json{{"event", "shortcut-changed"}, {"id", recorder_number}, {"payload", nullptr}}));
    EXPECT_EQ(report(*app, "recorder", "drag"), (json{{"ok", nullptr}}));

    // The credits window has no grant for the shell's commands, but reaches the app's.
    EXPECT_EQ(report(*app, "credits", "listen"), (json{{"err", "plugin:event|listen not allowed on window credits"}}));
    EXPECT_EQ(report(*app, "credits", "unlisten"),
              (json{{"err", "plugin:event|unlisten not allowed on window credits"}}));
    EXPECT_EQ(report(*app, "credits", "drag"),
              (json{{"err", "plugin:window|start_dragging not allowed on window credits"}}));
    EXPECT_EQ(report(*app, "credits", "get_language"), (json{{"ok", "auto"}}));
    for (const auto& entry : app->probe_reports())
        EXPECT_FALSE(entry.window == "credits" && entry.name == "event") << entry.value;

    // No outside page is ever loaded, in place or in a new window.
    EXPECT_EQ(report(*app, "main", "after_navigation"), "lirra://localhost/");
    EXPECT_TRUE(app->wait_for_output("refused navigation of main to https://example.com/"));
    EXPECT_EQ(report(*app, "main", "window_open"), "refused");
}

TEST_F(RealApp, AnAddressNoRouteClaimsShowsTheNotFoundPage)
{
    if (!fs::exists(fs::path(LIRRA_FRONTEND_DIST) / "200.html"))
        GTEST_SKIP() << "the front end is not built";
    start(LIRRA_PROBE_APP);
    ASSERT_TRUE(app->wait_for_report("main", "done", 90s));
    // The page now sits at /no/such/, so the tray's relative address leads nowhere known.
    ASSERT_TRUE(app->desktop().choose_tray_item("Transcribe File               ").ok());
    ASSERT_TRUE(wait_visible("Lirra"));
    EXPECT_TRUE(app->wait_for_output("page loaded in main: lirra://localhost/no/such/file"));
    EXPECT_EQ(report(*app, "main", "app_shell"), true);
    auto shot = shoot("not-found");
    EXPECT_GT(colours_in(shot, "650x600+0+0"), 20);
}

} // namespace

#endif
