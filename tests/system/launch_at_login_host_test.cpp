// set_launch_on_login through the test host, once from where the build puts
// it and once from a copy placed inside an application bundle, the way the
// shipped program runs.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "launch_agent_support.h"
#include "platform/json.h"
#include "platform/process.h"
#include "support/test_env.h"
#include "system/app_bundle.h"

namespace {

namespace fs = std::filesystem;
using launch_agent_support::expected_agent_text;
using test_env::HostClient;
using test_env::Json;
using test_env::TempEnvironment;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Argv = std::vector<std::string>;

class LaunchAtLoginHost : public ::testing::Test {
protected:
    LaunchAtLoginHost()
    {
        env.add_logging_program("osascript");
        env.add_logging_program("launchctl");
        env.add_logging_program("chmod");
    }

    fs::path agent_file() const { return env.home() / "Library/LaunchAgents/com.lirra.startup.plist"; }

    fs::path settings_file() const { return env.home() / ".local/share/config.json"; }

    bool saved_flag() const
    {
        Json settings = Json::parse(test_env::read_text(settings_file()));
        return settings.at("system_settings").at("launch_on_login").get<bool>();
    }

    std::vector<Argv> argvs(const std::string& program) const
    {
        std::vector<Argv> result;
        for (const Json& call : env.calls(program))
            result.push_back(call["argv"].get<Argv>());
        return result;
    }

    // A copy of the test host at <bundle>/Contents/MacOS/lirra.
    fs::path install_host_in(const fs::path& bundle) const
    {
        fs::path executable = bundle / "Contents/MacOS/lirra";
        fs::create_directories(executable.parent_path());
        fs::copy_file(LIRRA_TEST_HOST, executable);
        return executable;
    }

    // Feeds the commands to a host started from `executable` and returns its
    // answers in order.
    static std::vector<Json> run_host(const fs::path& executable, const std::vector<Json>& commands)
    {
        std::string input;
        for (std::size_t i = 0; i < commands.size(); ++i)
            input += Json({{"id", i + 1}, {"cmd", commands[i][0]}, {"args", commands[i][1]}}).dump() + "\n";
        platform::ProcessOptions options;
        options.stdin_data = input;
        auto run = platform::run_process("timeout", {"60", executable.string()}, options);
        EXPECT_TRUE(run && run->success()) << (run ? run->status_text() + run->stderr_data : run.error());
        std::vector<Json> answers;
        if (!run)
            return answers;
        std::istringstream lines(run->stdout_data);
        for (std::string line; std::getline(lines, line);) {
            auto parsed = platform::parse_json_strict(line);
            if (parsed && parsed->is_object() && parsed->contains("id"))
                answers.push_back(*parsed);
        }
        return answers;
    }

    static Json enable(bool enabled) { return Json::array({"set_launch_on_login", {{"enabled", enabled}}}); }

    TempEnvironment env;
};

TEST_F(LaunchAtLoginHost, OutsideABundleEnablingFailsButTheFlagIsSaved)
{
    if (system_integration::find_app_bundle(LIRRA_TEST_HOST))
        GTEST_SKIP() << "the build folder itself lies inside a .app folder";
    HostClient host(env);

    Json enabled = host.call("set_launch_on_login", {{"enabled", true}});
    EXPECT_EQ(enabled["err"], "Failed to set launch on login: Could not find .app bundle") << enabled;
    EXPECT_TRUE(saved_flag());
    EXPECT_EQ(host.call("get_system_settings")["ok"], Json({{"launch_on_login", true}}));
    EXPECT_FALSE(fs::exists(agent_file()));
    EXPECT_THAT(argvs("chmod"), IsEmpty());

    Json disabled = host.call("set_launch_on_login", {{"enabled", false}});
    EXPECT_TRUE(disabled.contains("ok") && disabled["ok"].is_null()) << disabled;
    EXPECT_FALSE(saved_flag());
    EXPECT_EQ(argvs("osascript").size(), 2u);
    EXPECT_THAT(argvs("launchctl"), IsEmpty());
}

TEST_F(LaunchAtLoginHost, UnreadableArgumentsAreRefusedBeforeAnythingRuns)
{
    env.add_logging_program("open");
    config::AppConfig stored;
    stored.system_settings.launch_on_login = true;
    config::save_config(stored);
    const std::string stored_text = test_env::read_text(settings_file());
    HostClient host(env);

    Json as_text = host.call("set_launch_on_login", {{"enabled", "true"}});
    Json no_section = host.call("open_system_preferences", {{"pane", "microphone"}});

    EXPECT_TRUE(as_text["err"].get<std::string>().starts_with(
        "invalid args `enabled` for command `set_launch_on_login`: "))
        << as_text;
    EXPECT_EQ(no_section["err"], "invalid args `section` for command `open_system_preferences`: "
                                 "command open_system_preferences missing required key section")
        << no_section;
    EXPECT_EQ(test_env::read_text(settings_file()), stored_text);
    EXPECT_THAT(argvs("osascript"), IsEmpty());
    EXPECT_THAT(argvs("open"), IsEmpty());
}

TEST_F(LaunchAtLoginHost, FromInsideABundleEnablingTwiceRewritesAndReloadsTheAgent)
{
    fs::path bundle = env.root() / "Applications/Lirra.app";
    fs::path executable = install_host_in(bundle);

    auto answers = run_host(executable, {enable(true), enable(true)});

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], Json({{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(answers[1], Json({{"id", 2}, {"ok", nullptr}}));
    EXPECT_TRUE(saved_flag());
    EXPECT_EQ(test_env::read_text(agent_file()), expected_agent_text(bundle.string()));
    const std::string agent = agent_file().string();
    EXPECT_THAT(argvs("launchctl"), ElementsAre(Argv {"load", "-w", agent}, Argv {"unload", "-w", agent},
                                                Argv {"load", "-w", agent}));
    EXPECT_THAT(argvs("chmod"), ElementsAre(Argv {"644", agent}, Argv {"644", agent}));
    EXPECT_EQ(argvs("osascript").size(), 2u);
}

TEST_F(LaunchAtLoginHost, FromInsideABundleAFailedLoadIsTheCommandsError)
{
    env.add_program("launchctl", "if [ \"$1\" = load ]; then echo 'Load failed: 5: Input/output error' >&2; exit 5; fi");
    fs::path bundle = env.root() / "Applications/Lirra.app";

    auto answers = run_host(install_host_in(bundle), {enable(true)});

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["err"],
              "Failed to set launch on login: Failed to load launch agent: Load failed: 5: Input/output error\n");
    EXPECT_TRUE(saved_flag());
    EXPECT_EQ(test_env::read_text(agent_file()), expected_agent_text(bundle.string()));
}

TEST_F(LaunchAtLoginHost, FromABundleUnderAnOddFolderThePathIsEscaped)
{
    fs::path bundle = env.root() / "R&D <tools>/Lirra.app";

    auto answers = run_host(install_host_in(bundle), {enable(true)});

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Json({{"id", 1}, {"ok", nullptr}}));
    std::string escaped = (env.root() / "R&amp;D &lt;tools&gt;/Lirra.app").string();
    EXPECT_EQ(test_env::read_text(agent_file()), expected_agent_text(escaped));
}

} // namespace
