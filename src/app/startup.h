#pragma once

#include <string>
#include <string_view>

#include "platform/utilities/state_registry.h"
#include "shortcuts/shortcut_config.h"

namespace app {

// Takes over PATH from the user's login shell. Every failure leaves PATH as
// it was and prints nothing.
void refresh_path_from_login_shell();

// The PATH value the login shell's output yields, if any; the parsing half of
// refresh_path_from_login_shell, apart for testing.
std::optional<std::string> path_from_shell_output(std::string_view output);

// Removes what writes cut short by a crash left beside the settings file, the
// shortcut file and the model state file: only the temporary files of our own
// atomic writes, and only those whose process has ended.
void remove_stale_write_temporaries();

// Puts back the system output's muted state left saved by a run that ended
// while it recorded (killed, crashed, its display gone).
void restore_audio_state_of_ended_run();

// Once the shell has its display: should the display go away, a recording in
// progress ends and the system output is put back before the process ends
// with a line that says why.
void end_cleanly_when_display_lost(platform::StateRegistry& states);

// Registers the four managed states in their order: AudioRecorder,
// DownloadProgress, ModelManager (scanning the models folder now, and
// removing what downloads of ended processes left in it),
// ShortcutManager (a copy of `shortcut`).
void register_managed_states(platform::StateRegistry& states, const shortcuts::ShortcutConfig& shortcut);

} // namespace app
