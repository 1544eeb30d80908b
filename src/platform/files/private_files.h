#pragma once

#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace platform {

// What the user's own data is created with: the history, the settings, the
// registry and its models, the shortcut and the state files are for this
// user alone. Given at creation, so that no other user ever sees them open.
inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Creates `folder` and every missing parent with private_folder_mode. A
// folder that is already there keeps its mode. True when `folder` was
// created; `error` is set when it could not be (ENOTDIR when something that
// is no folder is in the way, as std::filesystem::create_directories says).
bool create_private_folders(const std::filesystem::path& folder, std::error_code& error);

// ::open with O_CREAT and O_CLOEXEC added to `flags`: a file that is created
// gets private_file_mode. -1 with errno set on failure.
int open_private_file(const std::filesystem::path& path, int flags);

} // namespace platform
