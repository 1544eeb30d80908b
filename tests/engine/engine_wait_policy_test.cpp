// The engine's OpenMP workers sleep while they wait, in every program that
// links the engine, unless the user's environment asks otherwise; and the
// program's environment (what the programs it starts inherit) stays as it
// was, the engine loaded or not.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/engine_backends.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* self_check = "--gtest_filter=EngineWaitPolicy.TheEnvironmentIsTheOneTheProgramStartedWith";

// The value of `name` in the environment the process was started with.
std::optional<std::string> initial_variable(const std::string& name)
{
    const std::string block = test_env::read_text("/proc/self/environ");
    const std::string prefix = name + "=";
    for (std::size_t start = 0, end; start < block.size(); start = end + 1) {
        end = block.find('\0', start);
        if (end == std::string::npos)
            end = block.size();
        if (block.compare(start, prefix.size(), prefix) == 0)
            return block.substr(start + prefix.size(), end - start - prefix.size());
    }
    return std::nullopt;
}

struct ProgramRun {
    std::optional<int> status;
    // How long a waiting worker spins before it sleeps, as OpenMP shows its
    // settings when it starts: 0 under the passive policy.
    std::string spin_count;
};

ProgramRun run_showing_openmp_settings(const std::vector<std::string>& argv, const std::optional<std::string>& policy,
                                       const fs::path& output)
{
    test_env::Child child(
        argv, {.env = {{"OMP_WAIT_POLICY", policy}, {"GOMP_SPINCOUNT", std::nullopt}, {"OMP_DISPLAY_ENV", "VERBOSE"}},
               .output_file = output});
    ProgramRun run;
    if (!child.started() || !child.wait_exit(60s))
        return run;
    run.status = child.exit_status();
    const std::string text = test_env::read_text(output);
    const std::string key = "GOMP_SPINCOUNT = '";
    const std::size_t at = text.find(key);
    if (at != std::string::npos)
        run.spin_count = text.substr(at + key.size(), text.find('\'', at + key.size()) - at - key.size());
    return run;
}

// This program, run again: it loads the engine's CPU code and then checks
// its own environment.
TEST(EngineWaitPolicy, TheEngineWaitsPassivelyUnlessTheUserSaysOtherwise)
{
    test_env::TempEnvironment env;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    struct Case {
        std::optional<std::string> user_policy;
        std::string spin_count;
    };
    const Case cases[] = {
        {std::nullopt, "0"},
        {"active", "30000000000"},
        {"passive", "0"},
    };
    for (const Case& c : cases) {
        const std::string what = "with OMP_WAIT_POLICY " + c.user_policy.value_or("unset");
        const fs::path output = env.root() / test_env::case_name(what);
        const ProgramRun run = run_showing_openmp_settings({self, self_check}, c.user_policy, output);
        EXPECT_EQ(run.status, 0) << what << ":\n" << test_env::read_text(output);
        EXPECT_EQ(run.spin_count, c.spin_count) << what << ":\n" << test_env::read_text(output);
    }
}

// The app's way of linking the engine, in the test host.
TEST(EngineWaitPolicy, ProgramsBuiltLikeTheAppWaitPassively)
{
    test_env::TempEnvironment env;
    const fs::path output = env.root() / "host.log";
    const ProgramRun run = run_showing_openmp_settings({LIRRA_TEST_HOST}, std::nullopt, output);
    ASSERT_TRUE(run.status.has_value()) << "the host did not end";
    EXPECT_EQ(run.spin_count, "0") << test_env::read_text(output);
}

TEST(EngineWaitPolicy, TheEnvironmentIsTheOneTheProgramStartedWith)
{
    audio::load_engine_backends();
    const char* now = std::getenv("OMP_WAIT_POLICY");
    EXPECT_EQ(now == nullptr ? std::nullopt : std::optional<std::string>(now), initial_variable("OMP_WAIT_POLICY"));
}

} // namespace
