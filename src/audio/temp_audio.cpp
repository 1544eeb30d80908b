/*
 * Names the lirra_audio folder under the temporary folder and the paths inside it; only
 * prepare_lirra_audio_dir creates or checks the folder.
 */
#include "audio/temp_audio.h"

#include <ctime>
#include <string_view>

#include "platform/files/temp_folder.h"
#include "platform/utilities/text.h"

namespace audio {

namespace {
constexpr std::string_view lirra_audio_name = "lirra_audio";
}

std::filesystem::path lirra_audio_dir() { return platform::temp_dir() / lirra_audio_name; }

std::expected<std::filesystem::path, std::string> prepare_lirra_audio_dir()
{
    return platform::private_temp_folder(lirra_audio_name);
}

std::filesystem::path converted_audio_path(const std::filesystem::path& audio_path)
{
    std::string name = platform::utf8_lossy(audio_path.filename().native());
    // For "talk.ogg" this gives "converted_talk.ogg.wav"; the original extension stays inside the
    // name.
    return lirra_audio_dir() / ("converted_" + name + ".wav");
}

std::string local_time_stamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct rather than a shared one.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

} // namespace audio
