/*
 * Tests apply_launch_at_login against a temporary home and PATH whose osascript, launchctl and
 * chmod only log their argument lists, so each test checks both the files left in
 * Library/LaunchAgents and the exact commands run. The fixture builds paths under the
 * environment's home and root, seeds old agent files, and reads each program's logged calls back
 * as argument vectors in the order env.calls gives them. The cases cover enabling and disabling
 * inside and outside an .app bundle, enabling twice, XML escaping of the bundle path, which agent
 * names a disable removes, and the errors reported when a helper, the executable path or the
 * folder fails.
 */
#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch_agent_support.h"
#include "platform/macos/launch_at_login_macos.h"
#include "platform/macos/login_items.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using launch_agent_support::expected_agent_text;
using platform::macos::apply_launch_at_login;
using test_env::Json;
using test_env::TempEnvironment;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Argv = std::vector<std::string>;

// A path with no .app folder above it: enabling must fail with "Could not find .app bundle", while
// disabling must still succeed.
const char* const outside_bundle = "/usr/local/bin/lirra";

class LaunchAtLogin : public ::testing::Test {
protected:
    // All three helpers log instead of acting, so no real agent is loaded; tests that need a
    // failing or absent helper replace it with add_program or delete it afterwards.
    LaunchAtLogin()
    {
        env.add_logging_program("osascript");
        env.add_logging_program("launchctl");
        env.add_logging_program("chmod");
    }

    fs::path agents_dir() const { return env.home() / "Library/LaunchAgents"; }
    // The only agent file the product writes; launchctl calls are compared against this full path
    // as a string.
    fs::path agent_file() const { return agents_dir() / "com.lirra.startup.plist"; }
    // Defaults to root/Applications/Lirra.app; the removal cases pass renamed bundles such as
    // "Lirra Beta.app" or ".app".
    fs::path bundle(const std::string& name = "Lirra.app") const { return env.root() / "Applications" / name; }
    // For example root/Applications/Lirra.app/Contents/MacOS/lirra; the expected agent text is
    // built from the bundle path, not from this executable path.
    static fs::path executable_in(const fs::path& bundle) { return bundle / "Contents/MacOS/lirra"; }

    // Only the "argv" field of each logged call is kept, so entries start at the first argument
    // ("-e", "unload", "644"); a program never called yields an empty vector.
    std::vector<Argv> argvs(const std::string& program) const
    {
        std::vector<Argv> result;
        for (const Json& call : env.calls(program))
            result.push_back(call["argv"].get<Argv>());
        return result;
    }

    // Creates the folder first because every test starts from an empty home; the text differs from
    // real agent text, so a file left behind is easy to tell from a rewritten one.
    void add_agent(const std::string& name) const
    {
        fs::create_directories(agents_dir());
        test_env::write_text(agents_dir() / name, "old agent " + name);
    }

    // std::filesystem::directory_iterator throws if the folder is missing, so call this only after
    // something has created it; subfolders are listed by name as well.
    std::set<std::string> agent_names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(agents_dir()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The script text comes from login_item_removal_script itself and is compared whole, so only
    // the bundle-derived name passed in varies between cases.
    static Argv removal_script_call(const std::string& name)
    {
        return {"-e", platform::macos::login_item_removal_script(name)};
    }

    TempEnvironment env;
};

// Cleanup still runs before the bundle check fails: the login item "Lirra" is removed and our
// agent unloaded and deleted, another vendor's agent stays, and nothing is chmodded or written.
TEST_F(LaunchAtLogin, EnablingOutsideABundleRemovesOurItemsAndWritesNothing)
{
    add_agent("com.lirra.startup.plist");
    add_agent("com.example.tool.plist");

    auto result = apply_launch_at_login(true, fs::path(outside_bundle));

    EXPECT_EQ(result, std::unexpected(std::string("Could not find .app bundle")));
    EXPECT_THAT(argvs("osascript"), ElementsAre(removal_script_call("Lirra")));
    EXPECT_THAT(argvs("launchctl"), ElementsAre(Argv{"unload", "-w", agent_file().string()}));
    EXPECT_THAT(argvs("chmod"), IsEmpty());
    EXPECT_EQ(agent_names(), std::set<std::string>{"com.example.tool.plist"});
}

// With no agent present launchctl is never called, and the Library folder must not be created just
// to look for agents.
TEST_F(LaunchAtLogin, DisablingOutsideABundleSucceedsWithoutTouchingTheHome)
{
    auto result = apply_launch_at_login(false, fs::path(outside_bundle));

    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_THAT(argvs("osascript"), ElementsAre(removal_script_call("Lirra")));
    EXPECT_THAT(argvs("launchctl"), IsEmpty());
    EXPECT_FALSE(fs::exists(env.home() / "Library"));
}

// Order is checked per program only: one osascript removal, chmod 644 on the new file, then a
// single load -w of it.
TEST_F(LaunchAtLogin, EnablingInsideABundleCreatesTheFolderWritesAndLoadsTheAgent)
{
    ASSERT_FALSE(fs::exists(env.home() / "Library"));

    auto result = apply_launch_at_login(true, executable_in(bundle()));

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(test_env::read_text(agent_file()), expected_agent_text(bundle().string()));
    EXPECT_THAT(argvs("osascript"), ElementsAre(removal_script_call("Lirra")));
    EXPECT_THAT(argvs("chmod"), ElementsAre(Argv{"644", agent_file().string()}));
    EXPECT_THAT(argvs("launchctl"), ElementsAre(Argv{"load", "-w", agent_file().string()}));
}

// The second enable first unloads the agent the first one loaded, giving load, unload, load; the
// final disable unloads and deletes it, and each of the three calls ran osascript once.
TEST_F(LaunchAtLogin, EnablingTwiceReplacesTheFirstAgentAndDisablingRemovesIt)
{
    const std::string agent = agent_file().string();
    ASSERT_TRUE(apply_launch_at_login(true, executable_in(bundle())).has_value());
    ASSERT_TRUE(apply_launch_at_login(true, executable_in(bundle())).has_value());

    EXPECT_EQ(test_env::read_text(agent_file()), expected_agent_text(bundle().string()));
    EXPECT_THAT(argvs("launchctl"),
                ElementsAre(Argv{"load", "-w", agent}, Argv{"unload", "-w", agent}, Argv{"load", "-w", agent}));

    ASSERT_TRUE(apply_launch_at_login(false, executable_in(bundle())).has_value());
    EXPECT_FALSE(fs::exists(agent_file()));
    EXPECT_EQ(argvs("launchctl").back(), (Argv{"unload", "-w", agent}));
    EXPECT_EQ(argvs("osascript").size(), 3u);
}

// Expected escapes: "&" becomes "&amp;", "<" becomes "&lt;", ">" becomes "&gt;"; the folder on
// disk keeps its raw name.
TEST_F(LaunchAtLogin, EscapesXmlCharactersOfTheBundlePath)
{
    fs::path odd_bundle = env.root() / "R&D <beta>" / "Lirra.app";

    ASSERT_TRUE(apply_launch_at_login(true, executable_in(odd_bundle)).has_value());

    std::string escaped = (env.root() / "R&amp;D &lt;beta&gt;" / "Lirra.app").string();
    EXPECT_EQ(test_env::read_text(agent_file()), expected_agent_text(escaped));
}

// Which agent files a disable removes and which name the login-item script
// looks for, for the bundle as shipped and for renamed bundles.
struct RemovalCase {
    // Folder name of the bundle under root/Applications.
    const char* bundle;
    // Name the removal script is built with: "LIRRA.app" gives "LIRRA" and "Lirra Beta.app" gives
    // "Lirra Beta", while "Mail.app", "Li.app", "a.app" and ".app" all fall back to "Lirra".
    const char* script_name;
};

// Used by gtest to show the case in failure messages.
std::ostream& operator<<(std::ostream& out, const RemovalCase& c) { return out << '"' << c.bundle << '"'; }

class LaunchAtLoginRemoval : public LaunchAtLogin, public ::testing::WithParamInterface<RemovalCase> {};

// Whatever the bundle is called, only com.lirra.startup.plist and com.lirra-beta.plist go; the
// upper-case copy, "Lirra.plist" and other vendors' agents stay, and every launchctl call must be
// a three-argument unload of one of ours.
TEST_P(LaunchAtLoginRemoval, TouchesOnlyTheProductsOwnItems)
{
    const std::set<std::string> ours{"com.lirra.startup.plist", "com.lirra-beta.plist"};
    const std::set<std::string> others{"COM.LIRRA.STARTUP.plist", "Lirra.plist", "com.apple.mail.plist",
                                       "org.li.agent.plist", "com.example.a.plist"};
    for (const auto& name : ours)
        add_agent(name);
    for (const auto& name : others)
        add_agent(name);

    ASSERT_TRUE(apply_launch_at_login(false, executable_in(bundle(GetParam().bundle))).has_value());

    EXPECT_EQ(agent_names(), others);
    std::set<std::string> unloaded;
    for (const Argv& argv : argvs("launchctl")) {
        ASSERT_EQ(argv.size(), 3u);
        EXPECT_EQ(argv[0], "unload");
        EXPECT_EQ(argv[1], "-w");
        unloaded.insert(fs::path(argv[2]).filename().string());
    }
    EXPECT_EQ(unloaded, ours);
    EXPECT_THAT(argvs("osascript"), ElementsAre(removal_script_call(GetParam().script_name)));
}

// The ".app" case gives an empty bundle stem; case_name turns each bundle folder name into a valid
// test name.
INSTANTIATE_TEST_SUITE_P(Bundles, LaunchAtLoginRemoval,
                         ::testing::Values(RemovalCase{"Lirra.app", "Lirra"}, RemovalCase{"LIRRA.app", "LIRRA"},
                                           RemovalCase{"Lirra Beta.app", "Lirra Beta"},
                                           RemovalCase{"Mail.app", "Lirra"}, RemovalCase{"Li.app", "Lirra"},
                                           RemovalCase{"a.app", "Lirra"}, RemovalCase{".app", "Lirra"}),
                         [](const auto& info) { return test_env::case_name(info.param.bundle); });

// launchctl now appends its arguments to launchctl.args and on load prints an error holding the
// invalid UTF-8 byte 0xFF and exits 5; the report must carry stderr with that byte turned into
// U+FFFD (EF BF BD) and its newline kept, the file must stay, and no unload runs because no agent
// existed before.
TEST_F(LaunchAtLogin, FailedLoadReportsLaunchctlsErrorOutputAndKeepsTheFile)
{
    env.add_program("launchctl",
                    "printf '%s\\n' \"$*\" >> '" + (env.root() / "launchctl.args").string()
                        + "'\n"
                          "if [ \"$1\" = load ]; then printf 'Load failed: 5: \\377 I/O error\\n' >&2; exit 5; fi");

    auto result = apply_launch_at_login(true, executable_in(bundle()));

    EXPECT_EQ(result,
              std::unexpected(std::string("Failed to load launch agent: Load failed: 5: \xEF\xBF\xBD I/O error\n")));
    EXPECT_EQ(test_env::read_text(agent_file()), expected_agent_text(bundle().string()));
    EXPECT_EQ(test_env::read_text(env.root() / "launchctl.args"), "load -w " + agent_file().string() + "\n");
}

TEST_F(LaunchAtLogin, MissingLaunchctlIsAnErrorOnceTheFileIsWritten)
{
    // With launchctl deleted and PATH narrowed to bin, osascript and chmod are recreated to exit
    // 0; os error 2 is ENOENT, and the file already exists because writing comes before loading.
    fs::remove(env.bin() / "launchctl");
    env.add_program("osascript", "exit 0");
    env.add_program("chmod", "exit 0");
    // Only the stand-ins: no launchctl anywhere along PATH.
    ::setenv("PATH", env.bin().c_str(), 1);

    auto result = apply_launch_at_login(true, executable_in(bundle()));

    EXPECT_EQ(result,
              std::unexpected(std::string("Failed to execute launchctl: No such file or directory (os error 2)")));
    EXPECT_TRUE(fs::exists(agent_file()));
}

// PATH points at root, where no helper exists, yet disabling succeeds and still deletes the agent:
// helper launch failures are not reported when disabling.
TEST_F(LaunchAtLogin, MissingHelpersAreNoErrorWhenDisabling)
{
    ::setenv("PATH", env.root().c_str(), 1);
    add_agent("com.lirra.startup.plist");

    auto result = apply_launch_at_login(false, executable_in(bundle()));

    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(fs::exists(agent_file()));
}

// An error stands in for the executable path; it is prefixed and returned before osascript runs,
// so the path is resolved before any cleanup.
TEST_F(LaunchAtLogin, ExecutablePathFailureStopsBeforeAnythingRuns)
{
    auto result = apply_launch_at_login(true, std::unexpected(std::string("Permission denied (os error 13)")));

    EXPECT_EQ(result, std::unexpected(std::string("Failed to get executable path: Permission denied (os error 13)")));
    EXPECT_THAT(argvs("osascript"), IsEmpty());
}

// Library is a plain file, so creating Library/LaunchAgents fails with ENOTDIR (20) and nothing is
// loaded.
TEST_F(LaunchAtLogin, FolderThatIsAFileCannotBeCreated)
{
    test_env::write_text(env.home() / "Library", "not a folder");

    auto result = apply_launch_at_login(true, executable_in(bundle()));

    EXPECT_EQ(result,
              std::unexpected(std::string("Failed to create LaunchAgents directory: Not a directory (os error 20)")));
    EXPECT_THAT(argvs("launchctl"), IsEmpty());
}

// LaunchAgents is a plain file: listing it finds nothing to unload, the write fails with ENOTDIR
// (20), and the file's content is untouched.
TEST_F(LaunchAtLogin, UnlistableFolderRemovesNothingAndTheWriteFails)
{
    fs::create_directories(agents_dir().parent_path());
    test_env::write_text(agents_dir(), "not a folder");

    auto result = apply_launch_at_login(true, executable_in(bundle()));

    EXPECT_EQ(result, std::unexpected(std::string("Failed to write launch agent file: Not a directory (os error 20)")));
    EXPECT_THAT(argvs("launchctl"), IsEmpty());
    EXPECT_EQ(test_env::read_text(agents_dir()), "not a folder");
}

// A folder with the agent's name is unloaded like a file but not deleted, so its content survives
// and the write fails with EISDIR (21).
TEST_F(LaunchAtLogin, MatchingFolderIsUnloadedButNotDeleted)
{
    fs::create_directories(agent_file() / "inside");

    auto result = apply_launch_at_login(true, executable_in(bundle()));

    EXPECT_EQ(result, std::unexpected(std::string("Failed to write launch agent file: Is a directory (os error 21)")));
    EXPECT_THAT(argvs("launchctl"), ElementsAre(Argv{"unload", "-w", agent_file().string()}));
    EXPECT_TRUE(fs::is_directory(agent_file() / "inside"));
}

} // namespace
