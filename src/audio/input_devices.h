#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_input.h"
#include "platform/utilities/json.h"

namespace audio {

inline constexpr std::string_view default_device_id = "default";
inline constexpr std::string_view no_input_device_text = "Aucun périphérique d'entrée trouvé";

// One entry of the device list: {"id": ..., "name": ...}.
struct InputDeviceEntry {
    std::string id;
    std::string name;
    friend bool operator==(const InputDeviceEntry&, const InputDeviceEntry&) = default;
};

// "device_" + number + "_" + the name with every space replaced by "_".
std::string input_device_id(std::size_t number, std::string_view name);

// The default entry, then every input device whose name can be read, numbered
// in the host's order; a device whose name cannot be read is reported on
// standard error and gets no number.
std::expected<std::vector<InputDeviceEntry>, std::string> get_input_devices(platform::AudioHost& host);
std::expected<std::vector<InputDeviceEntry>, std::string> get_input_devices();
platform::Json input_devices_to_json(const std::vector<InputDeviceEntry>& entries);

// The settings' input device; an empty value reads as "default".
std::string get_current_device();
// Stores any text as the settings' input device; the error is the failed
// save's, and the settings keep the device they had.
std::expected<void, std::string> set_input_device(const std::string& device_id);

struct DeviceLookupError {
    // DeviceListFailed: the audio system could not be asked, for its devices
    // or for its default one ("Failed to get input devices: " + its error).
    enum class Kind { DeviceListFailed, NoDefaultDevice };
    Kind kind = Kind::NoDefaultDevice;
    std::string text;
};

// The device a configured id names: "default" or an id that matches no device
// gives the system's default input device.
std::expected<platform::AudioDevicePtr, DeviceLookupError> resolve_input_device(platform::AudioHost& host,
                                                                                std::string_view device_id);

} // namespace audio
