#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

using test_env::HostClient;
using test_env::Json;

TEST(InputDeviceHostCommands, ListReadAndStoreThroughTheDispatcher)
{
    test_env::TempEnvironment env;
    HostClient host(env);

    Json listed = host.call("get_input_devices");
    ASSERT_TRUE(listed.contains("ok")) << listed.dump();
    ASSERT_TRUE(listed["ok"].is_array());
    ASSERT_FALSE(listed["ok"].empty());
    EXPECT_EQ(listed["ok"][0].dump(), R"({"id":"default","name":"System Default"})");

    EXPECT_EQ(host.call("get_current_device")["ok"], "default");
    Json stored = host.call("set_input_device", {{"deviceId", "device_3_USB_Mic_2"}, {"unused", 1}});
    EXPECT_TRUE(stored.contains("ok") && stored["ok"].is_null()) << stored.dump();
    EXPECT_EQ(host.call("get_current_device")["ok"], "device_3_USB_Mic_2");

    Json missing = host.call("set_input_device");
    EXPECT_EQ(missing["err"], "invalid args `deviceId` for command `set_input_device`: "
                              "command set_input_device missing required key deviceId");
    Json wrong_type = host.call("set_input_device", {{"deviceId", 3}});
    ASSERT_TRUE(wrong_type.contains("err")) << wrong_type.dump();
    EXPECT_TRUE(wrong_type["err"].get<std::string>().starts_with("invalid args `deviceId` for command `set_input_device`: "))
        << wrong_type.dump();
    EXPECT_EQ(host.call("get_current_device")["ok"], "device_3_USB_Mic_2");
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
