#pragma once
// A desktop session for the paste runs: virtual display, window manager,
// session bus, virtual microphone, the real app with a generated model and
// a focused text entry, and the steps of a dictation the tests share.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "e2e/app_run.h"
#include "e2e/paste_target.h"
#include "e2e/run_steps.h"
#include "e2e/session.h"
#include "support/test_env.h"

namespace e2e {

// A transcription on a machine that many test runs share can take minutes.
inline constexpr auto transcription_timeout = std::chrono::seconds(420);

enum class Theme { light, dark };

class PasteSession : public AppRun {
protected:
    void SetUp() override;

    // Display, window manager, bus and microphone; the generated model as
    // the active one; the speech to play.
    void start_desktop();
    // The app in `theme`, until its pages are loaded and its key listener runs.
    void start_app(Theme theme);
    // The text-entry window, shown and focused as a user's click does.
    void start_paste_target();
    // Presses `keys` and waits for the recorder and the recording; the
    // recorder's window id.
    std::optional<std::string> start_dictation(const std::string& keys);
    // Plays the speech into the microphone while the recording runs; a
    // screenshot into `shot` while it is heard.
    void speak(const std::optional<fs::path>& shot = std::nullopt);
    // The recorder over the entry, where a screenshot shows both.
    void move_recorder_over_entry(const std::string& recorder);
    // The text the last dictation stored in the history.
    std::string stored_text() const;
    // Stops the dictation with `keys` and waits until its text is pasted and
    // the recorder hidden; prints how long the paste took (with `what`). The
    // stored text is then in `pasted_text`, and in the entry.
    void stop_until_pasted(const std::string& keys, const std::string& what);
    std::string pasted_text;

    // xprop's text for `properties` of a window.
    std::string xprop(const std::string& window, const std::vector<std::string>& properties) const;
    // Every key's symbols and the modifier map, as xmodmap prints them;
    // nothing when xmodmap failed.
    std::optional<std::string> keymap() const;
    std::optional<std::string> xmodmap(const std::vector<std::string>& args) const;
    // How long the paste took, from the text on the clipboard (looked for
    // from line `from` on) to the line `pasted`, beside the wait before it.
    void print_paste_time(const std::string& what, std::size_t from, std::size_t pasted) const;
    // The keys pressed in the entry from report `from` on, "v with Control" for Control+V.
    std::vector<std::string> pressed_in_entry(std::size_t from) const;

    fs::path artefacts() const;
    fs::path data_home() const { return env.home() / ".local" / "share"; }
};

} // namespace e2e
