#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes `data` to a temporary file in the target's folder and renames it over
// `target`, so a reader sees either the old or the new content, never a part.
// The error is the system's error text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view data);

// Reads a whole file; the error is the system's error text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

} // namespace platform
