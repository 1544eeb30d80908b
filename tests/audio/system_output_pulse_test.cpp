// The output's mute switch on the sound server: the default sink of a server
// of the test's own, read back with pactl.
#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "audio/recorder_pulse_server.h"
#include "platform/pulse/system_output_pulse.h"
#include "support/test_env.h"

namespace {

using recorder_pulse::PulseServer;
using test_env::CapturedOutput;
namespace fs = std::filesystem;

// Each test starts its own sound server under the environment's home folder. If none can be
// started, the test stops in SetUp.
class PulseOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = PulseServer::start(env.home());
        ASSERT_TRUE(started.has_value()) << "a sound server is needed for this test: " << started.error();
        pulse = std::move(*started);
    }

    bool output_muted() const
    {
        // An error while reading the mute state fails the test and counts as unmuted.
        auto muted = pulse->output_muted();
        EXPECT_TRUE(muted.has_value()) << muted.error();
        return muted.value_or(false);
    }

    void set_output_muted(bool muted) const { ASSERT_TRUE(pulse->set_output_muted(muted).has_value()); }

    // run(true) mutes and run(false) restores, both using the state folder under the test's
    // temporary directory.
    std::expected<bool, std::string> run(bool mute) const
    {
        return mute ? output->mute(folder) : output->restore(folder);
    }

    test_env::TempEnvironment env;
    std::unique_ptr<PulseServer> pulse;
    platform::SystemOutputPtr output = platform::pulse::pulse_system_output();
    const fs::path folder = env.tmp() / "lirra_audio_state";
};

TEST_F(PulseOutput, MuteRecordsTheStateAndRestorePutsItBack)
{
    // For both starting states, mute records the earlier state in mute_status and writes the
    // managed marker. Restore then puts the earlier state back and removes the folder.
    for (bool muted_before : {false, true}) {
        SCOPED_TRACE(muted_before ? "muted before" : "unmuted before");
        set_output_muted(muted_before);
        EXPECT_EQ(run(true), true);
        EXPECT_TRUE(output_muted());
        EXPECT_EQ(test_env::read_text(folder / "mute_status"), muted_before ? "true\n" : "false\n");
        EXPECT_EQ(test_env::read_text(folder / "managed"), "1\n");

        EXPECT_EQ(run(false), true);
        EXPECT_EQ(output_muted(), muted_before);
        EXPECT_FALSE(fs::exists(folder));
    }
}

// A second mute finds the output muted by the first one; a state left by a
// restore that failed is the state from before that recording.
TEST_F(PulseOutput, MuteKeepsAStateAlreadyRecorded)
{
    set_output_muted(false);
    EXPECT_EQ(run(true), true);
    // The second mute finds the output already muted, yet mute_status keeps false.
    EXPECT_EQ(run(true), true);
    EXPECT_EQ(test_env::read_text(folder / "mute_status"), "false\n");
    EXPECT_EQ(run(false), true);
    EXPECT_FALSE(output_muted());

    // A mute_status left without the managed marker is also kept. So although the output is muted
    // when mute runs, the restore afterwards unmutes it.
    fs::create_directories(folder);
    test_env::write_text(folder / "mute_status", "false\n");
    set_output_muted(true);
    EXPECT_EQ(run(true), true);
    EXPECT_EQ(test_env::read_text(folder / "mute_status"), "false\n");
    EXPECT_EQ(run(false), true);
    EXPECT_FALSE(output_muted());
}

TEST_F(PulseOutput, RestoreFollowsOnlyACompleteStateAndOnlyTheExactWordFalseUnmutes)
{
    struct Case {
        const char* name;
        bool managed;
        std::optional<std::string> status;
        bool muted_before;
        bool muted_after;
    };
    // When both files exist, the exact word false, with or without a line end, unmutes, and any
    // other content, empty included, mutes. When either file is missing, the output is left as it
    // was. In every case restore succeeds without writing to stderr and removes the folder.
    const Case cases[] = {
        {"false", true, "false\n", true, false},
        {"false without a line end", true, "false", true, false},
        {"true", true, "true\n", false, true},
        {"capital False", true, "False\n", false, true},
        {"empty", true, "", false, true},
        {"not managed", false, "false\n", true, true},
        {"no status", true, std::nullopt, true, true},
        {"no folder", false, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.managed || c.status)
            fs::create_directories(folder);
        if (c.managed)
            test_env::write_text(folder / "managed", "1\n");
        if (c.status)
            test_env::write_text(folder / "mute_status", *c.status);
        set_output_muted(c.muted_before);

        CapturedOutput err(CapturedOutput::Stream::Stderr);
        EXPECT_EQ(run(false), true);
        EXPECT_EQ(err.finish(), "");
        EXPECT_EQ(output_muted(), c.muted_after);
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST(PulseOutputWithoutServer, NeitherDirectionCanRunAndNothingIsTouched)
{
    test_env::TempEnvironment env;
    // Autospawn is turned off and PULSE_SERVER names a socket that does not exist, so the client
    // can neither start nor reach a server.
    test_env::write_text(env.root() / "client.conf", "autospawn = no\n");
    test_env::ScopedVariable config("PULSE_CLIENTCONFIG", (env.root() / "client.conf").string());
    test_env::ScopedVariable server("PULSE_SERVER", "unix:" + (env.root() / "no-server").string());
    auto output = platform::pulse::pulse_system_output();
    const fs::path folder = env.tmp() / "lirra_audio_state";
    const std::string unreachable = "cannot reach the sound server: Connection refused";

    EXPECT_EQ(output->mute(folder), std::unexpected(unreachable));
    // The mute fails before it creates the state folder.
    EXPECT_FALSE(fs::exists(folder));

    fs::create_directories(folder);
    test_env::write_text(folder / "managed", "1\n");
    test_env::write_text(folder / "mute_status", "false\n");
    EXPECT_EQ(output->restore(folder), std::unexpected(unreachable));
    // The restore fails without touching the recorded state.
    EXPECT_EQ(test_env::read_text(folder / "mute_status"), "false\n");
}

} // namespace
