#include "models/download_settings.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#ifndef LIRRA_MODEL_REPOSITORY
#define LIRRA_MODEL_REPOSITORY "https://huggingface.co/ggerganov/whisper.cpp"
#endif

namespace models {
namespace {

DownloadSettings defaults()
{
    return {LIRRA_MODEL_REPOSITORY, std::chrono::seconds(300), std::nullopt};
}

struct SettingsCell {
    std::mutex mutex;
    DownloadSettings settings = defaults();
};

SettingsCell& cell()
{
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
    cell().settings.timeout = timeout;
}

void set_download_ca_file(std::optional<std::filesystem::path> ca_file)
{
    std::lock_guard lock(cell().mutex);
    cell().settings.ca_file = std::move(ca_file);
}

std::optional<std::chrono::milliseconds> parse_timeout_seconds(const std::string& text)
{
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0
        || seconds > 1e9)
        return std::nullopt;
    auto milliseconds = static_cast<long long>(std::ceil(seconds * 1000.0));
    return std::chrono::milliseconds(milliseconds);
}

void reset_download_settings()
{
    std::lock_guard lock(cell().mutex);
    cell().settings = defaults();
}

} // namespace models
