#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace models {

// How downloads reach the model repository. The defaults are the build's
// repository address and a limit of 300 s per request; the test host and the
// tests change them.
struct DownloadSettings {
    std::string repository;
    std::chrono::milliseconds timeout;
    // Certificate authorities trusted besides the system's (a PEM file).
    std::optional<std::filesystem::path> ca_file;
};

DownloadSettings download_settings();

void set_model_repository(std::string address);
void set_download_timeout(std::chrono::milliseconds timeout);
void set_download_ca_file(std::optional<std::filesystem::path> ca_file);
// "300", "0.5": a positive number of seconds; nothing for any other text.
std::optional<std::chrono::milliseconds> parse_timeout_seconds(const std::string& text);

// Back to the build's defaults.
void reset_download_settings();

} // namespace models
