#pragma once
// Steps the end-to-end runs share: the generated model made the active one,
// speech to play into the microphone, the focused text entry, the app's
// lines waited for. Each fails the test (fatally where a later step needs
// what it makes) when it cannot be done.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/paste_target.h"
#include "e2e/session.h"

namespace e2e {

// The app's diagnostics that mark the steps of a dictation.
inline constexpr const char* recording_started = "Stream playback started successfully";
inline constexpr const char* stop_command_ran = "Stopping recording and starting transcription...";
inline constexpr const char* recording_stopped = "Recording stopped successfully: ";
inline constexpr const char* transcription_done = "Transcription successful!";
inline constexpr const char* text_copied = "Text copied to clipboard successfully";
inline constexpr const char* text_pasted = "Text pasted successfully";
inline constexpr const char* recorder_hidden = "Hiding recorder window";
inline constexpr const char* paste_failed = "Failed to paste text: ";

// The generated model, registered as the active one in the registry's state
// file under `home`.
void install_test_model(const fs::path& home, const std::string& name);
// `text` spoken into `speech`, after two seconds of silence: the first
// capture buffers arrive a while after the stream has started.
void make_speech(const fs::path& work, const std::string& text, fs::path& speech);
// The text-entry window, shown and given the keyboard focus as a user's
// click gives it; its window id in `window`.
void start_focused_entry(TestDesktop& session, const fs::path& log, std::optional<PasteTarget>& target,
                         std::string& window);
// Waits for a line of the app's output from `from` on; fails the test (the
// output is attached by the fixture) when it does not come.
std::optional<std::size_t> expect_line(AppProcess& app, const std::string& text, std::size_t from,
                                       std::chrono::milliseconds timeout);
// The files of `folder` whose names end in `extension`.
std::set<fs::path> files_in(const fs::path& folder, const std::string& extension);
// The keys pressed in the entry from report `from` on, "v with Control" for Control+V.
std::vector<std::string> pressed_in_entry(const PasteTarget& target, std::size_t from);

} // namespace e2e
