/*
 * Serializes transcriptions through one process-wide mutex and hands the caller the active model
 * together with that held lock. It also builds the history record and the character count that the
 * dictation and file transcription paths use.
 */
#include "audio/dictation_common.h"

#include <chrono>

#include "platform/utilities/text.h"
#include "platform/utilities/uuid.h"

namespace audio {

namespace {

std::mutex& transcription_turn()
{
    // A function-local static is made on first use and shared by every caller in the process.
    static std::mutex turn;
    return turn;
}

} // namespace

std::expected<ActiveModel, std::string> lookup_active_model(models::ModelManager& models)
{
    // The turn is taken before the registry lock. On either error return, the unique_lock releases
    // the turn as it goes out of scope.
    std::unique_lock turn(transcription_turn());
    auto registry = models.lock();
    if (!registry->active_model)
        return std::unexpected(std::string("Aucun modèle actif"));
    std::string name = *registry->active_model;
    for (const models::LocalModel& model : registry->installed_models) {
        if (model.name == name) {
            // Opened under the lock: no deletion or new download can come
            // between finding the entry and holding its file.
            ModelFile file = ModelFile::open(model.path);
            // The lock moves into the result, so the turn stays held for as long as the caller
            // keeps the ActiveModel.
            return ActiveModel{std::move(turn), std::move(name), std::move(file)};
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
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx): "é", two bytes C3 A9, counts
    // once.
    for (char byte : utf8)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

} // namespace audio
