/*
 * Lists the host's capture devices under ids, stores the chosen id in the settings, and turns a
 * stored id back into a device. Listing and lookup both keep only devices with input channels and
 * number them through one function, so an id taken from the list names the same device at lookup
 * while the host's order and names hold. Lookup falls back to the default input device for
 * "default" or an unknown id.
 */
#include "audio/input_devices.h"

#include "config/config.h"
#include "platform/utilities/console.h"

namespace audio {

namespace {

// Report is used for the shown list and Skip for lookup, so resolving a device prints nothing
// about unreadable names.
enum class NameErrors { Report, Skip };

struct NumberedDevice {
    std::string id;
    std::string name;
    platform::AudioDevicePtr device;
};

// The host's devices that can capture, in its order.
std::expected<std::vector<platform::AudioDevicePtr>, std::string> capture_devices(platform::AudioHost& host)
{
    auto devices = host.devices();
    if (!devices)
        return devices;
    // A device with zero or negative input channels cannot capture. Dropping it before numbering
    // means output-only devices never take a number.
    std::erase_if(*devices, [](const auto& device) { return device->max_input_channels() <= 0; });
    return devices;
}

// The one numbering of the list and of the lookup, so that an id always names
// the same device in both.
std::vector<NumberedDevice> number_devices(const std::vector<platform::AudioDevicePtr>& devices, NameErrors errors)
{
    std::vector<NumberedDevice> numbered;
    for (const auto& device : devices) {
        auto name = device->name();
        if (!name) {
            if (errors == NameErrors::Report)
                platform::print_error_line("Error getting device name: " + name.error());
            continue;
        }
        // The number is the count of devices already named, not the host's index. With devices A,
        // an unnamed one, and B, A gets 0 and B gets 1, giving "device_1_B".
        numbered.push_back({input_device_id(numbered.size(), *name), *name, device});
    }
    return numbered;
}

// An audio system that cannot be reached is said as such, not as a missing
// microphone.
std::expected<platform::AudioDevicePtr, DeviceLookupError> default_device(platform::AudioHost& host)
{
    auto device = host.default_input_device();
    if (!device)
        return std::unexpected(DeviceLookupError{DeviceLookupError::Kind::DeviceListFailed,
                                                 "Failed to get input devices: " + device.error()});
    // The host call succeeded but gave a null device, which means no default microphone rather
    // than an unreachable audio system.
    if (*device)
        return *device;
    return std::unexpected(
        DeviceLookupError{DeviceLookupError::Kind::NoDefaultDevice, std::string(no_input_device_text)});
}

} // namespace

std::string input_device_id(std::size_t number, std::string_view name)
{
    // For example, number 2 and name "USB Mic" give "device_2_USB_Mic". Only spaces are replaced.
    std::string id = "device_" + std::to_string(number) + "_";
    for (char c : name)
        id += c == ' ' ? '_' : c;
    return id;
}

std::expected<std::vector<InputDeviceEntry>, std::string> get_input_devices(platform::AudioHost& host)
{
    auto devices = capture_devices(host);
    if (!devices)
        return std::unexpected("Error enumerating input devices: " + devices.error());
    std::vector<InputDeviceEntry> entries{{std::string(default_device_id), "System Default"}};
    for (auto& numbered : number_devices(*devices, NameErrors::Report))
        entries.push_back({std::move(numbered.id), std::move(numbered.name)});
    return entries;
}

std::expected<std::vector<InputDeviceEntry>, std::string> get_input_devices()
{
    return get_input_devices(platform::default_audio_host());
}

platform::Json input_devices_to_json(const std::vector<InputDeviceEntry>& entries)
{
    auto list = platform::Json::array();
    for (const auto& entry : entries)
        list.push_back({{"id", entry.id}, {"name", entry.name}});
    return list;
}

std::string get_current_device()
{
    auto device = config::load_config().input_device;
    return device.empty() ? std::string(default_device_id) : device;
}

std::expected<void, std::string> set_input_device(const std::string& device_id)
{
    auto settings = config::load_config();
    settings.input_device = device_id;
    return config::save_config(settings);
}

std::expected<platform::AudioDevicePtr, DeviceLookupError> resolve_input_device(platform::AudioHost& host,
                                                                                std::string_view device_id)
{
    if (device_id == default_device_id)
        return default_device(host);
    auto devices = capture_devices(host);
    if (!devices)
        return std::unexpected(DeviceLookupError{DeviceLookupError::Kind::DeviceListFailed,
                                                 "Failed to get input devices: " + devices.error()});
    // Each id carries its device's number, so at most one device can match.
    for (auto& numbered : number_devices(*devices, NameErrors::Skip))
        if (numbered.id == device_id)
            return numbered.device;
    // An id that matches no device, such as one saved for a device that is now gone, falls back to
    // the default device instead of failing.
    return default_device(host);
}

} // namespace audio
