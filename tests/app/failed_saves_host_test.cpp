// The setting commands on a disk that is full or read-only, through the test
// host as the page reaches them: a save that fails is the command's error,
// and every later reading (the commands, the key listener, the next start)
// still finds the setting as it was.
#include <gtest/gtest.h>

#include "support/scratch_mounts.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_env::HostClient;
using test_env::Json;

// key_k with option is expected to trigger the stored shortcut, and key_j with control the refused
// one, as the listener checks in the test require.
constexpr std::int64_t key_j = 0x26;
constexpr std::int64_t key_k = 0x28;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;

// read_only chooses between making the folders read-only and filling them. error is the OS text
// that every refused save must end with.
struct DiskFault {
    const char* name;
    friend void PrintTo(const DiskFault& c, std::ostream* out) { *out << c.name; }
    bool read_only; // else full
    std::string error;
};

class FailedSettingsSaves : public ::testing::TestWithParam<DiskFault> {
protected:
    // Skips rather than fails when the machine can't give the test mounts of its own. Each
    // settings folder then gets a small disk before any host starts.
    void SetUp() override
    {
        if (auto why = test_env::ScratchMounts::unavailable())
            GTEST_SKIP() << "no mount namespace for disks of the test's own: " << *why;
        for (const fs::path& folder : disks()) {
            auto mounted = mounts.mount_small_disk(folder);
            ASSERT_TRUE(mounted.has_value()) << mounted.error();
        }
    }

    // The settings file's folder, and the one of shortcut.json.
    std::vector<fs::path> disks() const { return {env.home() / ".config/lirra", env.home() / ".local/share/lirra"}; }

    // Called only after the first host has stored the settings and exited, so the stored files are
    // already on disk when the folders break.
    void break_disks()
    {
        for (const fs::path& folder : disks()) {
            auto broken = GetParam().read_only ? mounts.make_read_only(folder) : mounts.fill(folder);
            ASSERT_TRUE(broken.has_value()) << broken.error();
        }
    }

    // Sends a key-down; true when the listener acted on it (the event passed
    // on is emptied).
    bool listener_takes(HostClient& host, std::int64_t keycode, std::uint64_t flags)
    {
        // The answer is matched on the same key, so a reply to another line can't be taken for
        // this one.
        Json key = {{"keycode", keycode}, {"flags", flags}};
        host.send_line({{"key", key}});
        auto answer =
            host.wait_for([&](const Json& line) { return line.contains("event_out") && line["key"] == key; }, 10s);
        if (!answer) {
            ADD_FAILURE() << "no answer to key " << key.dump();
            return false;
        }
        // An emptied event (keycode 0, flags 0) means the listener consumed the key.
        return answer->at("event_out") == Json({{"keycode", 0}, {"flags", 0}});
    }

    Json settings(HostClient& host)
    {
        // The four readings in one fixed order, compared as an array against the stored values.
        return {host.call("get_language")["ok"], host.call("get_current_device")["ok"],
                host.call("get_recorder_shortcut")["ok"], host.call("get_system_settings")["ok"]};
    }

    test_env::TempEnvironment env;
    test_env::ScratchMounts mounts;
};

TEST_P(FailedSettingsSaves, AreTheCommandsErrorsAndChangeNothing)
{
    const std::string& error = GetParam().error;
    // The values the first host sets. Every reading after the disks break must still equal them.
    const Json stored = {"fr", "device_1_USB_Mic", "⌥+K", {{"launch_on_login", false}}};
    {
        HostClient host(env);
        EXPECT_EQ(host.call("set_language", {{"language", "fr"}}), Json({{"id", 1}, {"ok", nullptr}}));
        EXPECT_TRUE(host.call("set_input_device", {{"deviceId", "device_1_USB_Mic"}}).contains("ok"));
        EXPECT_TRUE(host.call("set_recorder_shortcut", {{"shortcut", "⌥+K"}}).contains("ok"));
        EXPECT_TRUE(host.call("set_launch_on_login", {{"enabled", false}}).contains("ok"));
        ASSERT_EQ(settings(host), stored);
        EXPECT_EQ(host.close_and_wait(), 0);
    }
    // The first host is closed before this point, so the second host starts from what was saved.
    break_disks();

    HostClient host(env);
    // Each command's error keeps its own wording around the OS error; the launch-on-login error
    // wraps the settings-save error.
    const std::pair<std::string, Json> refused[] = {
        {"Error writing config file: " + error, host.call("set_language", {{"language", "de"}})},
        {"Error writing config file: " + error, host.call("set_input_device", {{"deviceId", "device_2_Other"}})},
        {"Failed to write config file: " + error, host.call("set_recorder_shortcut", {{"shortcut", "⌃+J"}})},
        {"Failed to set launch on login: Error writing config file: " + error,
         host.call("set_launch_on_login", {{"enabled", true}})},
    };
    for (const auto& [expected, answer] : refused)
        EXPECT_EQ(answer.value("err", ""), expected) << answer.dump();

    EXPECT_EQ(settings(host), stored);
    // No autostart entry is written for a launch flag that wasn't saved.
    EXPECT_FALSE(fs::exists(env.home() / ".config/autostart/lirra.desktop")) << "a flag not stored is not applied";
    EXPECT_FALSE(listener_takes(host, key_j, control)) << "the refused shortcut reached the key listener";
    EXPECT_TRUE(listener_takes(host, key_k, option)) << "the key listener lost the stored shortcut";
    std::vector<Json> lines = host.protocol_lines();
    // No shortcut-changed event may be emitted for the refused shortcut.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Json({{"event", "shortcut-changed"}, {"payload", nullptr}})), 0);
    EXPECT_EQ(host.close_and_wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Disks, FailedSettingsSaves,
                         ::testing::Values(DiskFault{"Full", false, "No space left on device (os error 28)"},
                                           DiskFault{"ReadOnly", true, "Read-only file system (os error 30)"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
