/*
 * Drives the fixture's life cycle around each test. SetUp ignores SIGPIPE, adopts orphan processes
 * and creates the session folder under the environment's root. start_session must run before any
 * helper that reads `mic` or `desktop`, because those pointers are set only there. TearDown prints
 * the app's output on failure and calls before_teardown. It then resets the paste target, the app
 * and the session in that order, and reports any leftover processes it ended.
 */
#include "e2e/app_run.h"

#include <csignal>
#include <iostream>

#include "e2e/run_steps.h"

namespace e2e {

void AppRun::SetUp()
{
    // A pipe to a child that has gone must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    adopt_orphans();
    work = env.root() / "session";
    fs::create_directories(work);
}

void AppRun::TearDown()
{
    if (app && HasFailure())
        std::cout << "---- lirra output ----\n" << app->output() << "---- end of lirra output ----\n";
    before_teardown();
    if (target && HasFailure())
        std::cout << "---- paste target output ----\n" << target->output() << "---- end ----\n";
    target.reset();
    app.reset();
    session.stop();
    for (const auto& process : end_leftover_processes())
        std::cout << "ended a leftover process: " << process << "\n";
}

void AppRun::start_session(bool window_manager)
{
    session.start(work, env.home(), {.window_manager = window_manager});
    ASSERT_TRUE(session.ready()) << session.failure();
    mic = &session.microphone();
    desktop = &session.driver();
}

void AppRun::start_paste_target(const fs::path& log) { start_focused_entry(session, log, target, target_window); }

std::optional<std::size_t> AppRun::expect_line(const std::string& text, std::size_t from,
                                               std::chrono::milliseconds timeout)
{
    return e2e::expect_line(*app, text, from, timeout);
}

bool AppRun::wait_window(const std::string& title, bool visible, std::chrono::milliseconds timeout)
{
    // The predicate holds once the match list agrees with `visible`: a non-empty list gives true
    // for a shown window, an empty one for a hidden window.
    return poll_until(
        timeout, [&] { return desktop->visible_windows(title).empty() != visible; }, 100ms);
}

std::optional<bool> AppRun::sink_muted_becomes(bool muted, std::chrono::milliseconds timeout)
{
    // Holds the last mute state read, so a timeout returns the last seen state; it stays empty
    // only if the lambda never ran.
    std::optional<bool> state;
    poll_until(
        timeout, [&] { return (state = mic->default_sink_muted()) == muted; }, 100ms);
    return state;
}

} // namespace e2e
