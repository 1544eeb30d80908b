/*
 * Test setup steps that build their inputs with outside tools run through run_tool, and that fail
 * the running gtest test when a step cannot be done. The model and speech helpers write files that
 * later steps read, and the entry helper hands back the PasteTarget and its window id. expect_line
 * and pressed_in_entry read from the app's output and the entry's key reports. Each takes a
 * starting index, so a caller can look only at what came after an earlier point.
 */
#include "e2e/run_steps.h"

#include <gtest/gtest.h>

#include "models/model_manager.h"
#include "models/model_paths.h"
#include "models/state_file.h"

namespace e2e {

void install_test_model(const fs::path& home, const std::string& name)
{
    // The model goes to <models dir>/<name>/<name>.bin, the place the registry entry below points
    // to.
    const fs::path file = models::models_dir_for(home) / name / (name + ".bin");
    fs::create_directories(file.parent_path());
    auto made = run_tool({LIRRA_MAKE_TEST_MODEL, file.string()}, {}, 120s);
    // ASSERT_TRUE returns from this void function, so nothing is registered when generation fails.
    ASSERT_TRUE(made.ok()) << "lirra-make-test-model " << made.describe();
    models::LocalModelManager registry;
    registry.models_dir = models::models_dir_for(home).string();
    // The registry holds only this one entry. Its size is in whole MiB, rounded down, so a 1.9 MiB
    // file is recorded as 1.
    registry.installed_models.push_back({
        .name = name,
        .path = file.string(),
        .model_type = "bin",
        .size_mb = static_cast<std::uint32_t>(fs::file_size(file) / (1024 * 1024)),
        .vocabulary_path = std::nullopt,
        .config_path = std::nullopt,
    });
    registry.active_model = name;
    // The state is written to the config path under `home`, so the app started with that home
    // finds this model active.
    auto saved = models::save_state_to(models::config_path_for(home), registry);
    ASSERT_TRUE(saved.has_value()) << saved.error();
}

void make_speech(const fs::path& work, const std::string& text, fs::path& speech)
{
    const fs::path raw = work / "speech-raw.wav";
    auto spoken = run_tool({"espeak-ng", "-w", raw.string(), text}, {}, 60s);
    ASSERT_TRUE(spoken.ok()) << "espeak-ng " << spoken.describe();
    // `speech` is set only once espeak-ng has succeeded. A caller that sees a fatal failure must
    // not use it.
    speech = work / "speech.wav";
    // sox "pad 2 0.5" adds 2 s of silence before the speech and 0.5 s after it.
    auto padded = run_tool({"sox", raw.string(), speech.string(), "pad", "2", "0.5"}, {}, 60s);
    ASSERT_TRUE(padded.ok()) << "sox " << padded.describe();
}

void start_focused_entry(TestDesktop& session, const fs::path& log, std::optional<PasteTarget>& target,
                         std::string& window)
{
    // The entry program gets the desktop's window environment and logs its key reports to `log`.
    target.emplace(session.window_env(), log);
    ASSERT_TRUE(target->started()) << "the text-entry program could not be started";
    auto shown = target->wait_window(30s);
    ASSERT_TRUE(shown) << "the text-entry window was not shown";
    window = *shown;
    ASSERT_TRUE(session.driver().focus(window));
    // Focusing is asked for once, then checked every 100 ms for up to 10 s, since the window
    // manager applies it later.
    ASSERT_TRUE(poll_until(
        10s, [&] { return session.driver().focused_window() == window; }, 100ms))
        << "the text-entry window did not get the focus";
}

std::optional<std::size_t> expect_line(AppProcess& app, const std::string& text, std::size_t from,
                                       std::chrono::milliseconds timeout)
{
    auto found = app.wait_for_line(text, from, timeout);
    // ADD_FAILURE is not fatal, so the caller decides whether to go on with an empty result.
    if (!found)
        ADD_FAILURE() << "no line \"" << text << "\" from lirra within " << timeout.count() << " ms"
                      << (app.running() ? "" : " (lirra has ended)");
    return found;
}

std::set<fs::path> files_in(const fs::path& folder, const std::string& extension)
{
    std::set<fs::path> out;
    std::error_code error;
    // The error_code overloads stop at the first error instead of throwing, so a missing folder
    // gives an empty set.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == extension)
            out.insert(it->path());
    return out;
}

std::vector<std::string> pressed_in_entry(const PasteTarget& target, std::size_t from)
{
    std::vector<std::string> pressed;
    for (const KeyEvent& key : target.keys(from))
        if (key.press)
            pressed.push_back(key.key + (key.state & 4u ? " with Control" : ""));
    return pressed;
}

} // namespace e2e
