// The application without a display: the windows it starts with are the
// ones its creator declares.
#include <gtest/gtest.h>

#include "support/recording_app_handle.h"

namespace {

// WindowSettings with only the label set; every other setting keeps its default.
platform::WindowSettings window(std::string label)
{
    platform::WindowSettings settings;
    settings.label = std::move(label);
    return settings;
}

TEST(RecordingAppHandle, StartsWithExactlyTheDeclaredWindowsAllHidden)
{
    std::vector<platform::WindowSettings> declared{window("notes"), window("palette")};
    // The handle starts with the declared windows only, each of them hidden, and with no implicit
    // main window.
    platform::RecordingAppHandle app(declared);

    for (const char* label : {"notes", "palette"}) {
        EXPECT_TRUE(app.window_exists(label)) << label;
        EXPECT_FALSE(app.window_visible(label)) << label << " is declared visible, yet starts hidden";
    }
    EXPECT_FALSE(app.window_exists("main"));
    EXPECT_EQ(app.show_window("main").error(), "window not found: main");
    EXPECT_EQ(app.create_window(window("notes")).error(), "a window with label `notes` already exists");
    EXPECT_TRUE(app.show_window("palette").has_value());
    EXPECT_TRUE(app.window_visible("palette"));
    // Only the successful show is recorded, as one JSON object with the window and the op. The
    // failed calls and the queries above leave no record.
    EXPECT_EQ(app.records(), (std::vector<platform::Json>{{{"window", "palette"}, {"op", "show"}}}));
}

TEST(RecordingAppHandle, WithoutDeclarationsHasNoWindowUntilOneIsCreated)
{
    platform::RecordingAppHandle app({});
    EXPECT_FALSE(app.window_exists("main"));
    ASSERT_TRUE(app.create_window(window("main")).has_value());
    EXPECT_TRUE(app.window_exists("main"));
    EXPECT_TRUE(app.window_visible("main")) << "created visible, as its settings say";
}

} // namespace
