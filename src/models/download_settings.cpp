/*
 * Keeps one process-wide DownloadSettings behind a mutex and parses the texts that change it.
 * Readers get a copy, so a download works on one consistent snapshot while setters change the
 * shared value.
 */
#include "models/download_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#ifndef LIRRA_MODEL_REPOSITORY
// The build can set another repository address by defining this macro.
#define LIRRA_MODEL_REPOSITORY "https://huggingface.co/ggerganov/whisper.cpp"
#endif

namespace models {
namespace {

DownloadSettings defaults()
{
    // Allows 300 s for connecting and the head and 60 s of body stall, with no extra CA file and
    // no overriding file checks.
    return {LIRRA_MODEL_REPOSITORY, std::chrono::seconds(300), std::chrono::seconds(60), std::nullopt, {}};
}

struct SettingsCell {
    std::mutex mutex;
    DownloadSettings settings = defaults();
};

SettingsCell& cell()
{
    // A function-local static is built on first use, and C++ makes that initialization
    // thread-safe.
    static SettingsCell instance;
    return instance;
}

} // namespace

DownloadSettings download_settings()
{
    std::lock_guard lock(cell().mutex);
    return cell().settings;
}

void set_model_repository(std::string address)
{
    std::lock_guard lock(cell().mutex);
    cell().settings.repository = std::move(address);
}

void set_download_timeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(cell().mutex);
    cell().settings.head_timeout = timeout;
}

void set_download_stall_timeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(cell().mutex);
    cell().settings.stall_timeout = timeout;
}

void set_model_file_check(const std::string& model_name, ModelFileCheck check)
{
    std::lock_guard lock(cell().mutex);
    // A second check for the same model name replaces the first.
    cell().settings.file_checks[model_name] = std::move(check);
}

void set_download_ca_file(std::optional<std::filesystem::path> ca_file)
{
    std::lock_guard lock(cell().mutex);
    cell().settings.ca_file = std::move(ca_file);
}

std::optional<std::chrono::milliseconds> parse_timeout_seconds(const std::string& text)
{
    char* end = nullptr;
    // E.g. "0.5" gives 500 ms; "1x", "0", "-1", "inf" and "nan" are refused by the checks below.
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
        return std::nullopt;
    // Rounded up, so 0.0001 s gives 1 ms instead of a zero timeout; the 1e9 cap keeps the product
    // within long long.
    auto milliseconds = static_cast<long long>(std::ceil(seconds * 1000.0));
    return std::chrono::milliseconds(milliseconds);
}

std::optional<std::pair<std::string, ModelFileCheck>> parse_model_file_check(const std::string& text)
{
    auto first = text.find(':');
    auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    // Text that starts with ':' (an empty name) or has fewer than two colons is refused.
    if (first == 0 || second == std::string::npos)
        return std::nullopt;
    std::string_view size_text = std::string_view(text).substr(first + 1, second - first - 1);
    // Everything after the second colon is the digest, so a third colon leaves a digest that fails
    // the hexadecimal test.
    std::string sha1 = text.substr(second + 1);
    ModelFileCheck check;
    auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), check.size);
    bool hexadecimal = sha1.size() == 40 && std::ranges::all_of(sha1, [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
    // from_chars refuses signs and values past 64 bits; upper-case hexadecimal digits are refused
    // too.
    if (size_text.empty() || error != std::errc() || end != size_text.data() + size_text.size() || !hexadecimal)
        return std::nullopt;
    check.sha1 = std::move(sha1);
    return std::pair{text.substr(0, first), std::move(check)};
}

void reset_download_settings()
{
    std::lock_guard lock(cell().mutex);
    cell().settings = defaults();
}

} // namespace models
