/*
 * Converts transcription records to and from JSON. Each record becomes an object with five keys,
 * and a list becomes an array of such objects. A record file's text is parsed strictly and then
 * read back field by field.
 */
#include "audio/history_record.h"

namespace audio {

platform::Json transcription_to_json(const Transcription& record)
{
    platform::Json json = platform::Json::object();
    json["id"] = record.id;
    json["text"] = record.text;
    json["model"] = record.model;
    json["timestamp"] = record.timestamp;
    json["audio_path"] = record.audio_path;
    return json;
}

platform::Json transcriptions_to_json(const std::vector<Transcription>& records)
{
    return platform::json_array(records, transcription_to_json);
}

std::expected<Transcription, std::string> parse_transcription(std::string_view text)
{
    auto json = platform::parse_json_strict(text);
    if (!json)
        return std::unexpected(json.error());
    // The keys are listed in the record's field order, so field[0] through field[4] hold id, text,
    // model, timestamp and audio_path in turn. The reader's error is passed on unchanged.
    auto fields = platform::read_record(*json, "Transcription", {"id", "text", "model", "timestamp", "audio_path"});
    if (!fields)
        return std::unexpected(fields.error());
    const std::vector<platform::Json>& field = *fields;
    return platform::record_from_fields<Transcription>(
        platform::json_as_string(field[0]), platform::json_as_string(field[1]), platform::json_as_string(field[2]),
        platform::json_as_i64(field[3]), platform::json_as_string(field[4]));
}

} // namespace audio
