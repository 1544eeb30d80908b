/*
 * Checks what make_application_context builds from the embedded asset table and the repository's
 * icon PNG. It covers the product identity, the decoded icon, the error for bytes that are no
 * image, the three declared windows and which window may use which shell permission. Each test
 * builds its own context through context(), and only the PNG bytes are shared.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/application_context.h"
#include "ui/embedded.h"

namespace {

namespace fs = std::filesystem;
using platform::TitleBarStyle;
using platform::WindowSettings;

std::vector<std::uint8_t> icon_png()
{
    std::string bytes = test_env::read_text(fs::path(LIRRA_SOURCE_DIR) / "icons/icon.png");
    return {bytes.begin(), bytes.end()};
}

ui::ApplicationContext context()
{
    // Static, so the icon file is read once per test process.
    static const auto png = icon_png();
    auto built = ui::make_application_context(ui::embedded_assets(), png);
    EXPECT_TRUE(built) << built.error();
    return std::move(*built);
}

TEST(ApplicationContext, Identity)
{
    auto ctx = context();
    EXPECT_EQ(ctx.product_name, "Lirra");
    EXPECT_EQ(ctx.version, "1.0.0");
    EXPECT_EQ(ctx.identifier, "com.lirra.app");
    EXPECT_EQ(ctx.package.name, "Lirra");
    EXPECT_EQ(ctx.package.description, "Speech to text application");
    EXPECT_EQ((std::vector<unsigned>{ctx.package.major, ctx.package.minor, ctx.package.patch}),
              (std::vector<unsigned>{1, 0, 0}));
    EXPECT_EQ(ctx.build.frontend_dist, "../dist");
    EXPECT_EQ(ctx.build.bundle_icons, std::vector<std::string>{"icons/icon.icns"});
    EXPECT_FALSE(ctx.content_security_policy);
    // The context points at the table it was given rather than holding its own copy.
    EXPECT_EQ(ctx.assets, &ui::embedded_assets());
}

TEST(ApplicationContext, TheIconIsTheCompiledInRgbaImage)
{
    auto ctx = context();
    EXPECT_EQ(ctx.icon.width, 900u);
    EXPECT_EQ(ctx.icon.height, 706u);
    // 900 × 706 = 635,400 pixels at four bytes each (RGBA) gives 2,541,600.
    EXPECT_EQ(ctx.icon.pixels.size(), 2'541'600u);
}

TEST(ApplicationContext, ABrokenIconFailsTheBuild)
{
    const std::uint8_t garbage[] = {1, 2, 3};
    // Three bytes cannot be decoded as a PNG, so the result holds an error instead of a context.
    EXPECT_FALSE(ui::make_application_context(ui::embedded_assets(), garbage));
}

// The field order matches the brace initialisers in expected, one row per window.
struct Declared {
    std::string label, url, title;
    int width, height;
    bool minimizable, closable, always_on_top;
    TitleBarStyle style;
    bool hidden_title, shadow, accept_first_mouse, focused;
};

TEST(WindowDeclarations, ThreeWindowsInOrderWithTheirSettings)
{
    const Declared expected[] = {
        {"main", "index.html", "Lirra", 650, 600, true, true, false, TitleBarStyle::Overlay, true, true, true, true},
        {"recorder", "/recorder", "Record", 500, 160, false, false, true, TitleBarStyle::Overlay, true, true, false,
         false},
        {"credits", "/credits", "Credits", 500, 180, true, true, true, TitleBarStyle::Visible, false, false, false,
         true},
    };
    auto windows = ui::window_declarations();
    // ASSERT stops before indexing if the count is wrong; the loop also relies on the order main,
    // recorder, credits.
    ASSERT_EQ(windows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const WindowSettings& w = windows[i];
        const Declared& e = expected[i];
        // Names the window in every failure of this iteration.
        SCOPED_TRACE(e.label);
        EXPECT_EQ(w.label, e.label);
        EXPECT_EQ(w.url, e.url);
        EXPECT_EQ(w.title, e.title);
        EXPECT_EQ(w.width, e.width);
        EXPECT_EQ(w.height, e.height);
        EXPECT_EQ(w.minimizable, e.minimizable);
        EXPECT_EQ(w.closable, e.closable);
        EXPECT_EQ(w.always_on_top, e.always_on_top);
        EXPECT_EQ(w.title_bar_style, e.style);
        EXPECT_EQ(w.hidden_title, e.hidden_title);
        EXPECT_EQ(w.shadow, e.shadow);
        EXPECT_EQ(w.accept_first_mouse, e.accept_first_mouse);
        EXPECT_EQ(w.focused, e.focused);
        // The same for all three.
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.resizable);
        EXPECT_TRUE(w.maximizable);
        EXPECT_TRUE(w.decorations);
    }
}

struct GrantCase {
    std::string window;
    std::string_view permission;
    bool allowed;
};

TEST(Grants, OnlyMainAndRecorderMayUseTheShellsCommands)
{
    auto ctx = context();
    // The last two rows check two refusals: an unknown window gets nothing, and main is refused a
    // permission outside its grant.
    const GrantCase cases[] = {
        {"main", ui::allow_listen, true},
        {"main", ui::allow_unlisten, true},
        {"main", ui::allow_start_dragging, true},
        {"recorder", ui::allow_listen, true},
        {"recorder", ui::allow_unlisten, true},
        {"recorder", ui::allow_start_dragging, true},
        {"credits", ui::allow_listen, false},
        {"credits", ui::allow_unlisten, false},
        {"credits", ui::allow_start_dragging, false},
        {"other", ui::allow_listen, false},
        {"main", "core:window:allow-close", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ctx.window_allows(c.window, c.permission), c.allowed) << c.window << " " << c.permission;
}

} // namespace
