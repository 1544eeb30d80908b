#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

// Mutes the system's sound output while a recording runs and puts back the
// muted state it had before. Both directions keep that state in one folder
// (`state_folder`), whatever the mechanism:
//   mute_status  "true\n" or "false\n", the output's muted state before the
//                first mute; a mute while one is recorded leaves it as it is,
//   managed      "1\n", the mark that this program has taken control.
// The restore puts `mute_status` back (only the exact word false unmutes)
// when both files exist, then removes the folder.
//
// Each call gives whether the mechanism ran to its end (false: it ran and
// failed, and said why on standard error), or an error when it could not be
// run at all.
class SystemOutput {
public:
    virtual ~SystemOutput() = default;
    virtual std::expected<bool, std::string> mute(const std::filesystem::path& state_folder) = 0;
    virtual std::expected<bool, std::string> restore(const std::filesystem::path& state_folder) = 0;
};

using SystemOutputPtr = std::shared_ptr<SystemOutput>;

// This system's output (each build has its own, in src/platform/defaults/):
// the sound server's default sink on Linux, the System Events scripts on
// macOS.
SystemOutputPtr default_system_output();

} // namespace platform
