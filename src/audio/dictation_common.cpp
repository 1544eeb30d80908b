#include "audio/dictation_common.h"

#include <chrono>

#include "platform/utilities/text.h"
#include "platform/utilities/uuid.h"

namespace audio {

std::expected<ActiveModel, std::string> lookup_active_model(models::ModelManager& models)
{
    auto lock = models.lock();
    if (!lock->active_model)
        return std::unexpected(std::string("Aucun modèle actif"));
    std::string name = *lock->active_model;
    for (const models::LocalModel& model : lock->installed_models) {
        if (model.name == name) {
            std::string path = model.path;
            return ActiveModel{std::move(lock), std::move(name), std::move(path)};
        }
    }
    return std::unexpected("Modèle '" + name + "' introuvable");
}

Transcription new_transcription_record(std::string text, std::string model, const std::filesystem::path& audio_path)
{
    auto now = std::chrono::system_clock::now();
    return Transcription{
        platform::new_uuid_v4(),
        std::move(text),
        std::move(model),
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count(),
        platform::path_to_text(audio_path),
    };
}

std::size_t character_count(std::string_view utf8)
{
    std::size_t count = 0;
    for (char byte : utf8)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

} // namespace audio
