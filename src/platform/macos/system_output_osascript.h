#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system_output.h"

namespace platform::macos {

// `text` as one shell word, whatever it holds: single-quoted, each inner
// single quote written as '\''.
std::string shell_quoted(std::string_view text);
// `text` as an AppleScript string literal, quotes included.
std::string applescript_string(std::string_view text);

// The AppleScripts run by `osascript -e`, with the state folder's path built in.
std::string mute_script(const std::filesystem::path& state_folder);
std::string restore_script(const std::filesystem::path& state_folder);

// Runs the scripts through `osascript` found along PATH; the scripts' own
// output is passed on. It ran to its end when osascript exited with code 0.
SystemOutputPtr osascript_system_output();

} // namespace platform::macos
