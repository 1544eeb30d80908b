/*
 * Tests the device list, the lookup of a stored id and the stored setting against a FakeHost whose
 * devices, default device and failures each test sets. get_input_devices puts a fixed "default"
 * entry first, then one entry per readable input device, numbered in list order.
 * resolve_input_device turns any id back into a device object, falling back to the default device,
 * and separates a failed list or default query from a missing default. The setting functions read
 * and write the config of the test's own environment.
 */
#include <gtest/gtest.h>

#include "audio/input_devices.h"
#include "audio/recorder_fake_host.h"
#include "config/config.h"
#include "support/test_env.h"

namespace {

using audio::InputDeviceEntry;
using recorder_fakes::FakeDevice;
using recorder_fakes::FakeHost;
using recorder_fakes::make_device;
using recorder_fakes::make_unnamed_device;
using test_env::CapturedOutput;

// Output-only devices, an unreadable name and two devices of one name.
class InputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list order sets the numbering: built_in gets 0, unnamed is skipped and uses no
        // number, usb gets 1 and usb_twin gets 2. Speakers and HDMI Out, made with 0, are the
        // output-only devices and never get a number.
        host.list = {speakers, built_in, unnamed, hdmi_out, usb, usb_twin};
        host.default_device = built_in;
    }

    test_env::TempEnvironment env;
    FakeHost host;
    std::shared_ptr<FakeDevice> speakers = make_device("Speakers", 0);
    std::shared_ptr<FakeDevice> built_in = make_device("Built-in Microphone", 2);
    std::shared_ptr<FakeDevice> unnamed = make_unnamed_device("name not readable");
    std::shared_ptr<FakeDevice> hdmi_out = make_device("HDMI Out", 0);
    std::shared_ptr<FakeDevice> usb = make_device("USB Mic 2");
    std::shared_ptr<FakeDevice> usb_twin = make_device("USB Mic 2");
};

TEST_F(InputDevicesTest, ListsTheDefaultThenTheReadableInputDevicesNumbered)
{
    CapturedOutput err(CapturedOutput::Stream::Stderr);
    auto devices = audio::get_input_devices(host);
    std::string printed = err.finish();

    ASSERT_TRUE(devices.has_value()) << devices.error();
    EXPECT_EQ(*devices, (std::vector<InputDeviceEntry>{
                            {"default", "System Default"},
                            {"device_0_Built-in_Microphone", "Built-in Microphone"},
                            {"device_1_USB_Mic_2", "USB Mic 2"},
                            {"device_2_USB_Mic_2", "USB Mic 2"},
                        }));
    // The unreadable name is reported once, then the device is left out of the list.
    EXPECT_EQ(printed, "Error getting device name: name not readable\n");
    EXPECT_EQ(audio::input_devices_to_json(*devices).dump(),
              R"([{"id":"default","name":"System Default"},)"
              R"({"id":"device_0_Built-in_Microphone","name":"Built-in Microphone"},)"
              R"({"id":"device_1_USB_Mic_2","name":"USB Mic 2"},)"
              R"({"id":"device_2_USB_Mic_2","name":"USB Mic 2"}])");
}

TEST_F(InputDevicesTest, ListedIdsResolveToTheirOwnDevices)
{
    CapturedOutput err(CapturedOutput::Stream::Stderr);
    // Each listed id must return its own object, and ids that match nothing return the default
    // device, which is built_in.
    const std::pair<std::string, std::shared_ptr<FakeDevice>> cases[] = {
        {"default", built_in},
        {"device_0_Built-in_Microphone", built_in},
        {"device_1_USB_Mic_2", usb},
        {"device_2_USB_Mic_2", usb_twin},
        // No match: the default device, silently.
        {"device_3_USB_Mic_2", built_in},
        {"device_1_USB Mic 2", built_in},
        {"device_0_Speakers", built_in},
        {"", built_in},
    };
    for (const auto& [id, expected] : cases) {
        auto device = audio::resolve_input_device(host, id);
        ASSERT_TRUE(device.has_value()) << id;
        // Pointers are compared, so the two devices named "USB Mic 2" are told apart by their
        // numbers alone.
        EXPECT_EQ(device->get(), expected.get()) << id;
    }
    EXPECT_EQ(err.finish(), "") << "resolving reports nothing about unreadable names";
}

TEST_F(InputDevicesTest, FailuresOfTheListAndOfTheDefaultDevice)
{
    // Setting list_error makes enumerating the devices fail with this text.
    host.list_error = "host is gone";
    auto listed = audio::get_input_devices(host);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), "Error enumerating input devices: host is gone");

    auto resolved = audio::resolve_input_device(host, "device_0_Built-in_Microphone");
    ASSERT_FALSE(resolved.has_value());
    // A named id needs the list, so it fails with DeviceListFailed.
    EXPECT_EQ(resolved.error().kind, audio::DeviceLookupError::Kind::DeviceListFailed);
    EXPECT_EQ(resolved.error().text, "Failed to get input devices: host is gone");
    // "default" needs no list.
    EXPECT_TRUE(audio::resolve_input_device(host, "default").has_value());

    // An audio system that cannot be asked for its default device is no
    // missing microphone.
    host.list_error.reset();
    host.default_error = "cannot reach the sound server: Connection refused";
    // An unknown id falls back to the default device, so it meets the same failure as "default"
    // itself.
    for (const char* id : {"default", "device_9_Gone"}) {
        auto unreachable = audio::resolve_input_device(host, id);
        ASSERT_FALSE(unreachable.has_value()) << id;
        EXPECT_EQ(unreachable.error().kind, audio::DeviceLookupError::Kind::DeviceListFailed) << id;
        EXPECT_EQ(unreachable.error().text,
                  "Failed to get input devices: cannot reach the sound server: Connection refused")
            << id;
    }
    host.default_error.reset();

    host.default_device = nullptr;
    for (const char* id : {"default", "device_9_Gone"}) {
        auto missing = audio::resolve_input_device(host, id);
        ASSERT_FALSE(missing.has_value()) << id;
        // With no default device, both the default and a fallback fail with NoDefaultDevice, not
        // DeviceListFailed.
        EXPECT_EQ(missing.error().kind, audio::DeviceLookupError::Kind::NoDefaultDevice);
        EXPECT_EQ(missing.error().text, "Aucun périphérique d'entrée trouvé");
    }
    // A listed id still resolves without a default device, because it never needs the fallback.
    EXPECT_TRUE(audio::resolve_input_device(host, "device_1_USB_Mic_2").has_value());
}

TEST_F(InputDevicesTest, NoInputDeviceListsOnlyTheDefaultEntry)
{
    // Only output-only devices: the list still holds the "default" entry.
    host.list = {speakers, hdmi_out};
    auto devices = audio::get_input_devices(host);
    ASSERT_TRUE(devices.has_value());
    EXPECT_EQ(*devices, (std::vector<InputDeviceEntry>{{"default", "System Default"}}));
}

TEST(InputDeviceSettings, StoredIdReadsBackAndEmptyReadsAsDefault)
{
    test_env::TempEnvironment env;
    // Before anything is stored, the current device reads as "default".
    EXPECT_EQ(audio::get_current_device(), "default");

    for (const std::string id : {"device_1_USB_Mic_2", "anything at all", ""}) {
        audio::set_input_device(id);
        EXPECT_EQ(config::load_config().input_device, id);
        // Any string is stored as given, an empty one included, but an empty stored value reads
        // back as "default".
        EXPECT_EQ(audio::get_current_device(), id.empty() ? "default" : id);
    }
}

TEST(InputDeviceIds, SpacesBecomeUnderscoresAndNothingElseChanges)
{
    // The id is "device_", the number, "_", then the name with each space replaced by an
    // underscore.
    EXPECT_EQ(audio::input_device_id(1, "USB Mic 2"), "device_1_USB_Mic_2");
    // The two leading spaces become two underscores after the separator, so three in a row. The
    // tab, the parentheses and the non-ASCII letters stay as they are.
    EXPECT_EQ(audio::input_device_id(12, "  Ünïcödé  (x)\t"), "device_12___Ünïcödé__(x)\t");
    // An empty name still keeps the trailing separator.
    EXPECT_EQ(audio::input_device_id(0, ""), "device_0_");
}

} // namespace
