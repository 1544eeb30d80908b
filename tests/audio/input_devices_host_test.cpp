// The device commands and the recording's device through the test host, on a
// sound server of the test's own with two microphones of known descriptions.
#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "audio/recorder_pulse_server.h"
#include "audio/recorder_wav_check.h"
#include "support/test_env.h"

namespace {

using recorder_pulse::PulseServer;
using test_env::HostClient;
using test_env::Json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own temporary home and a sound server started in it, so the device list is
// known exactly: the server's own virtual microphone plus the "usb" source added here.
class InputDeviceHostCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = PulseServer::start(env.home(), {{"usb", "USB Mic 2"}});
        // A fatal assertion in SetUp stops the test before its body runs, so no test body ever
        // sees a null pulse.
        ASSERT_TRUE(started.has_value()) << "the virtual microphones are needed for this test: " << started.error();
        pulse = std::move(*started);
    }

    // Declared before pulse, so it is destroyed after it: the server stops while its home
    // directory still exists.
    test_env::TempEnvironment env;
    std::unique_ptr<PulseServer> pulse;
};

TEST_F(InputDeviceHostCommands, ListReadAndStoreThroughTheDispatcher)
{
    HostClient host(env);

    // The monitors of the three outputs are not microphones.
    Json listed = host.call("get_input_devices");
    ASSERT_TRUE(listed.contains("ok")) << listed.dump() << host.stderr_text();
    // The whole JSON text is compared, so order, key order and spelling all matter. Ids are
    // "device_", the position among the input sources counting from 0, "_", then the description
    // with spaces turned into underscores.
    EXPECT_EQ(listed["ok"].dump(), R"([{"id":"default","name":"System Default"},)"
                                   R"({"id":"device_0_Virtual_Microphone","name":"Virtual Microphone"},)"
                                   R"({"id":"device_1_USB_Mic_2","name":"USB Mic 2"}])");
    // Nothing is reported on stderr, so the host met no unreadable device name while listing.
    EXPECT_EQ(host.stderr_text(), "");

    EXPECT_EQ(host.call("get_current_device")["ok"], "default");
    // The id matches no listed device and is stored anyway: storing does not check it against the
    // list. The extra "unused" key is ignored, and success is an "ok" of null.
    Json stored = host.call("set_input_device", {{"deviceId", "device_3_USB_Mic_2"}, {"unused", 1}});
    EXPECT_TRUE(stored.contains("ok") && stored["ok"].is_null()) << stored.dump();
    EXPECT_EQ(host.call("get_current_device")["ok"], "device_3_USB_Mic_2");

    Json missing = host.call("set_input_device");
    // With no arguments at all, the error names both the missing key and the command.
    EXPECT_EQ(missing["err"], "invalid args `deviceId` for command `set_input_device`: "
                              "command set_input_device missing required key deviceId");
    Json wrong_type = host.call("set_input_device", {{"deviceId", 3}});
    ASSERT_TRUE(wrong_type.contains("err")) << wrong_type.dump();
    // Only the prefix is pinned down, because the rest of the message comes from the type check of
    // the argument parser.
    EXPECT_TRUE(
        wrong_type["err"].get<std::string>().starts_with("invalid args `deviceId` for command `set_input_device`: "))
        << wrong_type.dump();
    // Neither failed call touched the stored id.
    EXPECT_EQ(host.call("get_current_device")["ok"], "device_3_USB_Mic_2");
    EXPECT_EQ(host.close_and_wait(), 0);
}

// Both microphones hear a tone of their own at the same time: the recording
// holds the tone of the device chosen, nothing of the other.
TEST_F(InputDeviceHostCommands, RecordsFromTheChosenDevice)
{
    // Two 2-second tones, one played into each microphone, so the frequency found in the recording
    // tells which device was captured.
    const fs::path low = env.root() / "440.wav", high = env.root() / "1000.wav";
    recorder_pulse::make_sine(low, 440, 2.0);
    recorder_pulse::make_sine(high, 1000, 2.0);
    HostClient host(env);

    struct Case {
        const char* device_id;
        double frequency;
    };
    // "device_9_Gone" names no device: the default one records.
    for (const Case& c : {Case{"device_1_USB_Mic_2", 1000}, Case{"default", 440}, Case{"device_9_Gone", 440},
                          Case{"device_0_Virtual_Microphone", 440}}) {
        SCOPED_TRACE(c.device_id);
        host.call("set_input_device", {{"deviceId", c.device_id}});
        // A generous timeout for starting the capture; the reply's "ok" is the path of the file
        // being written.
        Json started = host.call("start_recording", Json::object(), 60s);
        ASSERT_TRUE(started.contains("ok")) << started.dump() << host.stdout_text();
        const fs::path path = started["ok"].get<std::string>();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::error_code ignored;
        // 44 bytes is the size of a canonical WAV header, so a larger file means samples are
        // already arriving and the tones played next will be heard. The wait polls every 5 ms and
        // gives up after 20 s.
        while (fs::file_size(path, ignored) <= 44 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_GT(fs::file_size(path, ignored), 44u) << "no captured sample reached the file";

        auto played = pulse->play_together({{low, "vmic"}, {high, "usb_in"}});
        ASSERT_TRUE(played.has_value()) << played.error();
        // Cancelling ends the capture; the file written so far stays readable by the check below.
        EXPECT_EQ(host.call("cancel_recording")["ok"], "Audio restored");

        auto check = recorder_wav_check::read_canonical_recording(path);
        ASSERT_TRUE(check.wav) << check.problem;
        // The tolerance is 2% of the expected tone: 1000 Hz passes between 980 and 1020, and 440
        // Hz between 431.2 and 448.8.
        EXPECT_NEAR(recorder_wav_check::loud_part_frequency(check.wav->samples), c.frequency, c.frequency * 0.02);
    }
    EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(InputDeviceHostWithoutServer, ListAndStartSayTheServerCannotBeReached)
{
    test_env::TempEnvironment env;
    // With autospawn off, the client library cannot start a sound server on its own, so the
    // connection truly fails.
    test_env::write_text(env.root() / "client.conf", "autospawn = no\n");
    test_env::ScopedVariable config("PULSE_CLIENTCONFIG", (env.root() / "client.conf").string());
    // A socket path where nothing listens, which gives the "Connection refused" expected below.
    test_env::ScopedVariable server("PULSE_SERVER", "unix:" + (env.root() / "no-server").string());
    const std::string unreachable = "cannot reach the sound server: Connection refused";
    HostClient host(env);

    EXPECT_EQ(host.call("get_input_devices")["err"], "Error enumerating input devices: " + unreachable);

    // The default device cannot be asked for, which is not the same as
    // having no microphone; a named one needs the list first.
    EXPECT_EQ(host.call("start_recording")["err"], "Failed to get input devices: " + unreachable);
    host.call("set_input_device", {{"deviceId", "device_0_Virtual_Microphone"}});
    // Storing a named device still succeeds without a server, but starting fails the same way,
    // because the named id is looked up in the list.
    EXPECT_EQ(host.call("start_recording")["err"], "Failed to get input devices: " + unreachable);
    EXPECT_EQ(host.close_and_wait(), 0);
    // The output could not be muted, so nothing is restored either.
    EXPECT_NE(host.stdout_text().find("Warning: Failed to manage system audio: " + unreachable + "\n"),
              std::string::npos)
        << host.stdout_text();
    // No line of output mentions restoring, since nothing was muted.
    EXPECT_EQ(host.stdout_text().find("restore"), std::string::npos) << host.stdout_text();
}

} // namespace
