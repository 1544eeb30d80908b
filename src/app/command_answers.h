#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/invocation.h"
#include "audio/history_record.h"
#include "audio/input_devices.h"
#include "config/config.h"
#include "models/catalogue.h"

namespace app {

// The JSON form of a command's value: the value's own form where it has one,
// else the value itself.
inline platform::Json answer_json(const config::SystemSettings& settings)
{
    return config::system_settings_to_json(settings);
}
inline platform::Json answer_json(const std::vector<models::ModelResponse>& models) { return models::to_json(models); }
inline platform::Json answer_json(const models::ModelListResponse& list) { return models::to_json(list); }
inline platform::Json answer_json(const std::vector<audio::Transcription>& records)
{
    return audio::transcriptions_to_json(records);
}
inline platform::Json answer_json(const std::vector<audio::InputDeviceEntry>& devices)
{
    return audio::input_devices_to_json(devices);
}
template <class T>
platform::Json answer_json(const T& value)
{
    return platform::Json(value);
}

// Turns a command's result into the answer: the value, null for nothing, or
// the error text.
template <class T>
CommandResult to_answer(const T& value)
{
    return answer_json(value);
}

template <class T>
CommandResult to_answer(const std::optional<T>& value)
{
    return value ? answer_json(*value) : platform::Json(nullptr);
}

template <class T>
CommandResult to_answer(const std::expected<T, std::string>& result)
{
    if (!result)
        return std::unexpected(result.error());
    if constexpr (std::is_void_v<T>)
        return platform::Json(nullptr);
    else
        return to_answer(*result);
}

} // namespace app
