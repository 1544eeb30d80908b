#pragma once
// Which files and folders a piece of code syncs to the disk, and when. The
// program that links this replaces fsync with one that notes each call
// (then makes the real system call), so tests can see that a write is on
// the disk before it is reported.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_env {

struct SyncRecord {
    std::filesystem::path path; // what the descriptor named
    std::string watched_text;   // the watched file's content then, "<none>" when missing
};

// The fsync calls made while `run` runs, oldest first.
std::vector<SyncRecord> syncs_during(const std::filesystem::path& watched, const std::function<void()>& run);

} // namespace test_env
