// set_launch_on_login through the test host, as the Linux build applies it:
// an XDG autostart entry for the running executable, read back the way a
// desktop session reads it.
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/process.h"
#include "platform/utilities/json.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using test_env::HostClient;
using test_env::Json;
using test_env::TempEnvironment;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Argv = std::vector<std::string>;

// A desktop entry as a session reads it: the keys of its [Desktop Entry]
// group with the string escapes undone, and Exec split into its arguments
// with the quoting undone.
struct DesktopEntry {
    // Keys of the group with their values unescaped; a key written twice fails the test in
    // parse_entry.
    std::map<std::string, std::string> keys;
    Argv exec;
};

std::string unescape_string(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Splits an Exec value into arguments: spaces outside quotes separate them, a backslash inside
// quotes takes the next character literally, and %% stands for one percent, quoted or not.
Argv split_exec(const std::string& line)
{
    Argv args;
    std::string current;
    bool in_quotes = false, has_arg = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // E.g. "/a b" c gives two arguments, /a b and c, the quotes removed.
        if (in_quotes && c == '\\' && i + 1 < line.size()) {
            current += line[++i];
        } else if (c == '"') {
            in_quotes = !in_quotes;
            // A quote sets has_arg, so "" yields an empty argument rather than nothing.
            has_arg = true;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            current += line[++i];
            has_arg = true;
        } else if (c == ' ' && !in_quotes) {
            if (has_arg)
                args.push_back(current);
            current.clear();
            has_arg = false;
        } else {
            current += c;
            has_arg = true;
        }
    }
    // The last argument has no space after it, so it is pushed here.
    if (has_arg)
        args.push_back(current);
    return args;
}

// Checks that the group header comes first and every other line is key=value, using EXPECT so
// parsing goes on and reports each problem.
DesktopEntry parse_entry(const std::string& text)
{
    DesktopEntry entry;
    std::istringstream lines(text);
    std::string line;
    EXPECT_TRUE(std::getline(lines, line) && line == "[Desktop Entry]") << text;
    while (std::getline(lines, line)) {
        auto equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        if (equals == std::string::npos)
            continue;
        // A repeated key would leave open which value a session uses, so it fails the test.
        EXPECT_FALSE(entry.keys.contains(line.substr(0, equals))) << "a key twice: " << line;
        entry.keys[line.substr(0, equals)] = unescape_string(line.substr(equals + 1));
    }
    // operator[] inserts an empty Exec when none was written, giving no arguments and leaving Exec
    // among the keys.
    entry.exec = split_exec(entry.keys["Exec"]);
    return entry;
}

// File names directly in folder; directory_iterator throws if the folder does not exist.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

class LaunchAtLoginHost : public ::testing::Test {
protected:
    // Each of these programs is registered with the environment as a logging program, whose calls
    // the tests read back through env.calls.
    LaunchAtLoginHost()
    {
        // The macOS mechanism must not run here.
        for (const char* program : {"osascript", "launchctl", "chmod", "open"})
            env.add_logging_program(program);
    }

    void TearDown() override
    {
        // open is left out, as only one test checks it; the other three must never be called by
        // any test here.
        for (const char* program : {"osascript", "launchctl", "chmod"})
            EXPECT_THAT(env.calls(program), IsEmpty()) << program;
    }

    // Paths under the test home; the XDG test checks its own paths instead.
    fs::path autostart() const { return env.home() / ".config/autostart"; }
    fs::path entry_file() const { return autostart() / "lirra.desktop"; }
    fs::path settings_file() const { return env.home() / ".config/lirra/config.json"; }

    // A copy of the test host at `path`.
    static fs::path install_host_at(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        // The entry's Exec must then name this copy; copy_file throws if a file is already there.
        fs::copy_file(LIRRA_TEST_HOST, path);
        return path;
    }

    // Feeds the commands to a host started from `executable` and returns its
    // answers in order.
    static std::vector<Json> run_host(const fs::path& executable, const std::vector<Json>& commands)
    {
        std::string input;
        // Each command is a [name, args] pair; ids count from 1 in sending order, which ok_null(n)
        // relies on.
        for (std::size_t i = 0; i < commands.size(); ++i)
            input += Json({{"id", i + 1}, {"cmd", commands[i][0]}, {"args", commands[i][1]}}).dump() + "\n";
        // Every command goes to standard input at once, and the answers are read from the output
        // after the host exits.
        auto run = test_env::run_tool({executable.string()}, {}, std::chrono::seconds(60), {.stdin_data = input});
        EXPECT_TRUE(run.ok()) << run.describe();
        std::vector<Json> answers;
        if (!run.ran)
            return answers;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            auto parsed = platform::parse_json_strict(line);
            // Only JSON objects with an id count as answers; other output lines are skipped.
            if (parsed && parsed->is_object() && parsed->contains("id"))
                answers.push_back(*parsed);
        }
        return answers;
    }

    // Commands in the form run_host expects, and the answer a successful command gives.
    static Json enable(bool enabled) { return Json::array({"set_launch_on_login", {{"enabled", enabled}}}); }
    static Json read_settings() { return Json::array({"get_system_settings", Json::object()}); }
    static Json ok_null(int id) { return Json({{"id", id}, {"ok", nullptr}}); }

    TempEnvironment env;
};

TEST_F(LaunchAtLoginHost, EnablingWritesTheEntryForTheExecutableAndDisablingRemovesOnlyIt)
{
    // Characters the Exec quoting must carry through: space, quote, dollar,
    // backslash, percent.
    const fs::path executable = install_host_at(env.root() / "my apps" / "it's $HOME \\ 100% \"lirra\"");
    fs::create_directories(autostart());
    // Files other than the entry, one named much like it, must survive enabling and disabling
    // untouched.
    test_env::write_text(autostart() / "other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    test_env::write_text(autostart() / "lirra-notes.desktop", "someone else's lirra file");

    // Enabling twice checks that the second call neither fails nor adds a file.
    auto answers = run_host(executable, {enable(true), enable(true)});
    ASSERT_THAT(answers, ElementsAre(ok_null(1), ok_null(2)));
    EXPECT_THAT(names_in(autostart()), UnorderedElementsAre("other.desktop", "lirra-notes.desktop", "lirra.desktop"));
    DesktopEntry entry = parse_entry(test_env::read_text(entry_file()));
    EXPECT_EQ(entry.keys["Type"], "Application");
    EXPECT_EQ(entry.keys["Name"], "Lirra");
    EXPECT_THAT(entry.exec, ElementsAre(executable.string())) << entry.keys["Exec"];
    // Exactly Type, Name and Exec; parse_entry would have added an empty Exec had none been
    // written.
    EXPECT_EQ(entry.keys.size(), 3u);

    // Disabling twice: the second call finds no entry and must still succeed.
    answers = run_host(executable, {enable(false), enable(false)});
    ASSERT_THAT(answers, ElementsAre(ok_null(1), ok_null(2)));
    EXPECT_THAT(names_in(autostart()), UnorderedElementsAre("other.desktop", "lirra-notes.desktop"));
    EXPECT_EQ(test_env::read_text(autostart() / "lirra-notes.desktop"), "someone else's lirra file");
}

TEST_F(LaunchAtLoginHost, TheEntryAndTheSettingsFollowTheXdgConfigHome)
{
    // Set with setenv so the host started below inherits it; both the entry and config.json must
    // then live under it, and nothing may appear under the home's .config.
    const fs::path config_home = env.root() / "xdg-config";
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    HostClient host(env);

    EXPECT_EQ(host.call("set_launch_on_login", {{"enabled", true}}), Json({{"id", 1}, {"ok", nullptr}}));
    EXPECT_TRUE(fs::is_regular_file(config_home / "autostart/lirra.desktop"));
    EXPECT_TRUE(fs::is_regular_file(config_home / "lirra/config.json"));
    EXPECT_FALSE(fs::exists(env.home() / ".config"));
    EXPECT_FALSE(fs::exists(env.home() / ".local/share/config.json"));
    EXPECT_EQ(host.close_and_wait(), 0);
}

// What the switch reads after a restart is what is set up.
struct RestartCase {
    const char* name;
    std::vector<bool> requests;
    // When set, creating the autostart folder fails.
    bool break_autostart; // a file where the autostart folder belongs
    // Per request, whether its answer is ok.
    std::vector<bool> succeeded;
    // Whether a restarted host reports the switch on and the entry file exists.
    bool set_up;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

// Built on the host fixture, so the logging programs and the teardown checks apply here too.
class LaunchAtLoginRestart : public LaunchAtLoginHost, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(LaunchAtLoginRestart, TheSwitchShowsWhatIsSetUp)
{
    const RestartCase& c = GetParam();
    if (c.break_autostart) {
        fs::create_directories(autostart().parent_path());
        // An empty regular file at the autostart path makes creating the directory fail.
        test_env::write_text(autostart(), "");
    }
    std::vector<Json> commands;
    for (bool request : c.requests)
        commands.push_back(enable(request));
    auto answers = run_host(LIRRA_TEST_HOST, commands);
    ASSERT_EQ(answers.size(), c.requests.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].contains("ok"), c.succeeded[i]) << answers[i];
        if (!c.succeeded[i]) {
            EXPECT_THAT(answers[i]["err"].get<std::string>(),
                        ::testing::StartsWith("Failed to set launch on login: Failed to create autostart directory: "));
        }
    }

    // A second host process reads the setting back from disk, so the value shows what was saved,
    // not what the first process held.
    auto restarted = run_host(LIRRA_TEST_HOST, {read_settings()});
    ASSERT_EQ(restarted.size(), 1u);
    // E.g. EnablingFailed: the one request failed, so the switch reads off and no entry exists.
    EXPECT_EQ(restarted[0]["ok"], Json({{"launch_on_login", c.set_up}}));
    EXPECT_EQ(fs::is_regular_file(entry_file()), c.set_up);
}

// In DisabledThenEnablingFailed, disabling succeeds with the folder broken and the failed enable
// leaves the switch off.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchAtLoginRestart,
    ::testing::Values(RestartCase{"Enabled", {true}, false, {true}, true},
                      RestartCase{"EnabledThenDisabled", {true, false}, false, {true, true}, false},
                      RestartCase{"EnablingFailed", {true}, true, {false}, false},
                      RestartCase{"DisabledThenEnablingFailed", {false, true}, true, {true, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchAtLoginHost, UnreadableArgumentsAreRefusedBeforeAnythingRuns)
{
    // A stored config with the switch on, saved before the host starts, so any accepted change
    // would alter the file.
    config::AppConfig stored;
    stored.system_settings.launch_on_login = true;
    config::save_config(stored);
    const std::string stored_text = test_env::read_text(settings_file());
    HostClient host(env);

    // enabled is given as a string, not a boolean.
    Json as_text = host.call("set_launch_on_login", {{"enabled", "true"}});
    // The args use pane instead of the required key section.
    Json no_section = host.call("open_system_preferences", {{"pane", "microphone"}});

    EXPECT_TRUE(
        as_text["err"].get<std::string>().starts_with("invalid args `enabled` for command `set_launch_on_login`: "))
        << as_text;
    EXPECT_EQ(no_section["err"], "invalid args `section` for command `open_system_preferences`: "
                                 "command open_system_preferences missing required key section")
        << no_section;
    // Neither refused command may change the settings, create the autostart folder or call open.
    EXPECT_EQ(test_env::read_text(settings_file()), stored_text);
    EXPECT_FALSE(fs::exists(autostart()));
    EXPECT_THAT(env.calls("open"), IsEmpty());
    EXPECT_EQ(host.close_and_wait(), 0);
}

} // namespace
