#pragma once
// What the tests of the real executable share: a virtual display of the
// test's own (the test is skipped without one), a temporary HOME, the app's
// session and its screenshots' folder, and the light and dark desktops.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/app_session.h"

namespace ui_test {

// A desktop's colour scheme, as GTK_THEME names it.
struct DesktopTheme {
    const char* name;
    const char* gtk_theme;
    bool dark;
};

inline void PrintTo(const DesktopTheme& theme, std::ostream* out) { *out << theme.gtk_theme; }

class AppSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display.ready())
            GTEST_SKIP() << "Xvfb could not be started";
        fs::create_directories(screenshot_dir());
    }

    void TearDown() override
    {
        if (HasFailure() && app)
            std::cout << "---- app output ----\n" << app->output() << "\n---- end of app output ----\n";
    }

    // Where the screenshots are kept, beside the executable.
    static fs::path screenshot_dir() { return fs::path(LIRRA_APP).parent_path() / "test-screenshots"; }

    // Waits until a window of that title is mapped (or no longer is).
    bool wait_mapped(const std::string& title, bool mapped, std::chrono::milliseconds timeout = 30s)
    {
        return test_env::poll_until(timeout, [&] {
            auto titles = on_display.visible_window_titles();
            return (std::find(titles.begin(), titles.end(), title) != titles.end()) == mapped;
        });
    }

    test_env::TempEnvironment env;
    VirtualDisplay display;
    // The display's windows, with or without an app session.
    test_env::DesktopDriver on_display{display.name()};
    std::optional<AppSession> app;
};

// The app started on the desktop of the theme the test is given.
template <class Fixture>
class Themed : public Fixture, public ::testing::WithParamInterface<DesktopTheme> {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ::setenv("GTK_THEME", this->GetParam().gtk_theme, 1);
    }
    void TearDown() override
    {
        ::unsetenv("GTK_THEME");
        Fixture::TearDown();
    }
};

} // namespace ui_test
