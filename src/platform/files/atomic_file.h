#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Writes `data` to a temporary file in the target's folder and renames it over
// `target`, so a reader sees either the old or the new content, never a part.
// The file is private to the user (private_file_mode), and both it and the
// folder's entry are on the disk before success is reported. The error is
// the system's error text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view data);

// Puts the entries of `folder` on the disk, so that a rename into it lasts
// through a power cut (until then the name may still lead to the old file).
// "" is the current folder. The error is the system's error text.
std::expected<void, std::string> sync_folder(const std::filesystem::path& folder);

// Keeps the content of `file` in "<file>.bak" (replacing an older copy) before
// the caller writes over it, so that it can still be recovered. Nothing
// happens when the file cannot be read.
void keep_backup_copy(const std::filesystem::path& file);

// A name beside `target` that no other writer uses, of the form that
// remove_stale_temporaries sweeps: ".<target>.tmp-<pid>-<n>".
std::filesystem::path new_temporary_sibling(const std::filesystem::path& target);

// Removes from `folder` the temporary files that write_file_atomically leaves
// behind when a process dies mid-write: ".<target>.tmp-<pid>-<n>" for each
// name in `target_names`, and only regular files of this user whose process
// has ended. Gives how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::span<const std::string> target_names);

// Writes all of `data` to `fd`, retrying writes cut short by a signal; on
// failure errno tells why.
bool write_all(int fd, std::string_view data);

// Reads a whole file; the error is the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

} // namespace platform
