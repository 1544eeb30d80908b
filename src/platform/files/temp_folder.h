#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The per-user temporary folder: $TMPDIR when set and not empty, else
// $XDG_RUNTIME_DIR (the user's own, mode 0700), else /tmp/lirra-<uid>, which
// private_temp_folder creates and checks like its own sub-folders.
std::filesystem::path temp_dir();

// The folder `name` inside temp_dir(), reachable by this user alone. A missing
// one is created with mode 0700; an existing one is used only when it is a
// real folder (not a symbolic link) owned by this user, and its mode is set
// back to 0700. Anything else is refused with a text that says why.
std::expected<std::filesystem::path, std::string> private_temp_folder(std::string_view name);

// A new file at `path` that only this user can read or write (mode 0600),
// open for writing; the caller closes the descriptor. An entry already at the
// path, file or symbolic link, is removed first: the new file is created
// without following any link. The error is the system's error text.
std::expected<int, std::string> create_private_file(const std::filesystem::path& path);

// `data` written to a new file made by create_private_file.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view data);

} // namespace platform
