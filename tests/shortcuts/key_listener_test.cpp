// The listener's set-up without any display: the permission is missing and
// no tap can be made.
#include <gtest/gtest.h>

#include "shortcuts/key_listener.h"
#include "support/test_env.h"
#include "x11_support.h"

namespace {

using shortcuts_test::ListenerProcess;
using test_env::CapturedOutput;
using test_env::Json;
using test_env::ScopedVariable;
using namespace std::chrono_literals;

TEST(KeyListenerWithoutDisplay, PermissionIsMissing)
{
    // With DISPLAY unset, the permission check has nothing to connect to.
    ScopedVariable no_display("DISPLAY", std::nullopt);
    EXPECT_FALSE(shortcuts::check_accessibility_permissions());
}

TEST(KeyListenerWithoutDisplay, ListenerTriesBothLocationsAndGivesUp)
{
    ScopedVariable no_display("DISPLAY", std::nullopt);
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    CapturedOutput err(CapturedOutput::Stream::Stderr);
    // Runs in this process and returns once both locations have failed.
    shortcuts::run_event_tap(shortcuts::key_down_mask);
    std::string errors = err.finish();
    // The exact output expected: location 0 is tried first, then location 1, with each failure
    // printed right after its attempt.
    EXPECT_EQ(out.finish(), "Thread de capture d'événements démarré\n"
                            "Tentative de création d'event tap avec location: 0\n"
                            "Échec de création de l'event tap avec location: 0\n"
                            "Tentative de création d'event tap avec location: 1\n"
                            "Échec de création de l'event tap avec location: 1\n");
    EXPECT_EQ(errors, "Échec de création de l'event tap. Assurez-vous que l'application a les permissions "
                      "d'accessibilité.\n");
}

TEST(KeyListenerWithoutDisplay, SetUpWarnsShowsMainAndStillStartsAListener)
{
    test_env::TempEnvironment env;
    // The listener process is started with no display at all.
    ListenerProcess listener(std::nullopt);
    // The ready line comes before the tap failure is awaited.
    ASSERT_TRUE(listener.wait_for([](const Json& line) { return line.contains("ready"); }, 20s))
        << listener.stdout_text() << listener.stderr_text();
    ASSERT_TRUE(listener.wait_for_output("Échec de création de l'event tap. Assurez-vous", 10s,
                                         ListenerProcess::Stream::Stderr))
        << listener.stderr_text();
    // Its two streams are read apart: the last lines on stdout may still be
    // on their way when stderr's arrives.
    ASSERT_TRUE(listener.wait_for_output("Échec de création de l'event tap avec location: 1\n", 10s))
        << listener.stdout_text();

    std::string out = listener.stdout_text();
    auto position = [&](const std::string& text) { return out.find(text + "\n"); };
    std::size_t warning = position("AVERTISSEMENT: Les permissions d'accessibilité ne sont pas accordées. Les "
                                   "raccourcis clavier pourraient ne pas fonctionner.");
    std::size_t advice = position("Veuillez autoriser l'application dans Préférences Système > Sécurité et "
                                  "confidentialité > Confidentialité > Accessibilité");
    std::size_t set_up = position("Configuration des shortcuts avec les permissions accordées");
    ASSERT_NE(warning, std::string::npos) << out;
    ASSERT_NE(advice, std::string::npos) << out;
    ASSERT_NE(set_up, std::string::npos) << out;
    // The warning comes first, then the advice, then the set-up line.
    EXPECT_LT(warning, advice);
    EXPECT_LT(advice, set_up);
    EXPECT_NE(out.find("Échec de création de l'event tap avec location: 1\n"), std::string::npos) << out;
    // The shortcut file is read for the managed shortcut, by the set-up and
    // again for the listener.
    std::size_t reads = 0;
    // Each search starts one past the last match, so every occurrence is counted once.
    for (std::size_t at = out.find("Config file not found"); at != std::string::npos;
         at = out.find("Config file not found", at + 1))
        ++reads;
    // Three reads: one for the managed shortcut, one by the set-up and one for the listener.
    EXPECT_EQ(reads, 3u) << out;

    std::vector<Json> lines = listener.lines();
    ASSERT_GE(lines.size(), 2u);
    // The main window is shown first, and only after it is the missing permission reported.
    EXPECT_EQ(lines[0], (Json{{"window", "main"}, {"op", "show"}}));
    EXPECT_EQ(lines[1], (Json{{"event", "accessibility-permission-missing"}, {"payload", nullptr}}));
}

} // namespace
