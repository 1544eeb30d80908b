#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace models {

// What a finished model file must be: its size in bytes and its SHA-1 as
// lower-case hexadecimal digits.
struct ModelFileCheck {
    std::uint64_t size = 0;
    std::string sha1;
};

// How downloads reach the model repository. The defaults are the build's
// repository address, 300 s to connect and receive the response head, a body
// that may stall for 60 s, and the published files; the test host and the
// tests change them.
struct DownloadSettings {
    std::string repository;
    std::chrono::milliseconds head_timeout;
    std::chrono::milliseconds stall_timeout;
    // Certificate authorities trusted besides the system's (a PEM file).
    std::optional<std::filesystem::path> ca_file;
    // Checks that replace the published ones, by model name: a repository
    // of test files has files of its own.
    std::map<std::string, ModelFileCheck> file_checks;
};

DownloadSettings download_settings();

void set_model_repository(std::string address);
// The limit on connecting and the response head.
void set_download_timeout(std::chrono::milliseconds timeout);
// How long the body may go without a byte before the download fails.
void set_download_stall_timeout(std::chrono::milliseconds timeout);
void set_download_ca_file(std::optional<std::filesystem::path> ca_file);
void set_model_file_check(const std::string& model_name, ModelFileCheck check);
// "300", "0.5": a positive number of seconds; nothing for any other text.
std::optional<std::chrono::milliseconds> parse_timeout_seconds(const std::string& text);
// "Small:1000:<40 hexadecimal digits>": a model name and its file check;
// nothing for any other text.
std::optional<std::pair<std::string, ModelFileCheck>> parse_model_file_check(const std::string& text);

// Back to the build's defaults.
void reset_download_settings();

} // namespace models
