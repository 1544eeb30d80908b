#include "audio/history_record.h"

#include <cstdint>
#include <limits>

namespace audio {

namespace {

using platform::Json;

std::expected<std::int64_t, std::string> json_as_i64(const Json& value)
{
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected("invalid value: integer `" + value.dump() + "`, expected i64");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected("invalid type: " + platform::describe_json_value(value) + ", expected i64");
}

} // namespace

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
    platform::Json json = platform::Json::array();
    for (const Transcription& record : records)
        json.push_back(transcription_to_json(record));
    return json;
}

std::expected<Transcription, std::string> parse_transcription(std::string_view text)
{
    auto json = platform::parse_json_strict(text);
    if (!json)
        return std::unexpected(json.error());
    auto values = platform::read_record(*json, "Transcription", {"id", "text", "model", "timestamp", "audio_path"});
    if (!values)
        return std::unexpected(values.error());

    // Fields in record order, so the first wrong one is the one reported.
    Transcription record;
    for (auto [field, index] : {std::pair{&record.id, 0}, std::pair{&record.text, 1}, std::pair{&record.model, 2}}) {
        auto string = platform::json_as_string((*values)[index]);
        if (!string)
            return std::unexpected(string.error());
        *field = std::move(*string);
    }
    auto timestamp = json_as_i64((*values)[3]);
    if (!timestamp)
        return std::unexpected(timestamp.error());
    record.timestamp = *timestamp;
    auto audio_path = platform::json_as_string((*values)[4]);
    if (!audio_path)
        return std::unexpected(audio_path.error());
    record.audio_path = std::move(*audio_path);
    return record;
}

} // namespace audio
