#pragma once
// What every end-to-end run of the real app has: a work folder, the desktop
// of its own, the app read line by line and, where it pastes, the focused
// text entry; on failure, the app's and the entry's output; at its end,
// every process ended in the reverse order of its start.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "e2e/paste_target.h"
#include "e2e/session.h"
#include "support/test_env.h"

namespace e2e {

class AppRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // What a run adds to the output of a failed test, and ends before the
    // entry, the app and the desktop.
    virtual void before_teardown() {}

    // Display, window manager (where asked), bus and microphone.
    void start_session(bool window_manager);
    // The text-entry window, shown and focused as a user's click does.
    void start_paste_target(const fs::path& log);

    // Waits for a line of the app's output from `from` on; fails the test
    // when it does not come.
    std::optional<std::size_t> expect_line(const std::string& text, std::size_t from,
                                           std::chrono::milliseconds timeout = 30s);
    bool wait_window(const std::string& title, bool visible, std::chrono::milliseconds timeout = 30s);
    // The default sink's mute state, once it is `muted` (or the time is up).
    std::optional<bool> sink_muted_becomes(bool muted, std::chrono::milliseconds timeout = 10s);

    test_env::TempEnvironment env;
    fs::path work;
    fs::path speech;
    TestDesktop session;
    // The session's microphone and desktop, once it is started.
    VirtualMicrophone* mic = nullptr;
    DesktopDriver* desktop = nullptr;
    std::optional<AppProcess> app;
    std::optional<PasteTarget> target;
    std::string target_window;
};

} // namespace e2e
