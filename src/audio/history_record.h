#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "audio/history.h"
#include "platform/utilities/json.h"

namespace audio {

// The record as an object with the keys id, text, model, timestamp and
// audio_path, in that order.
platform::Json transcription_to_json(const Transcription& record);
platform::Json transcriptions_to_json(const std::vector<Transcription>& records);

// A record file's text: an object holding each of the five keys once (other
// keys skipped) or an array of the five values; the error is the JSON
// reader's text.
std::expected<Transcription, std::string> parse_transcription(std::string_view text);

} // namespace audio
