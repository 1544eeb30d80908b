#pragma once
// A long history of dictations in a test's HOME, written straight into the
// history folder as the app writes its records (thousands of atomic writes
// would take longer than the test).

#include <filesystem>
#include <string>
#include <vector>

namespace test_env {

// `count` records in `home`'s history folder; record i, the i-th newest, is
// "Dictée i." followed by i % 30 more sentences. Their ids, newest first.
std::vector<std::string> write_long_history(const std::filesystem::path& home, int count);

} // namespace test_env
