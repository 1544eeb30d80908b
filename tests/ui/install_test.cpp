// `cmake --install` into a folder of the test's own (with a space in its
// name): a desktop entry the desktop's validator accepts, the application
// icon in its sizes, the engine's libraries and every CPU variant of this
// build found from the installed executable, and that executable run: it
// loads its tray-menu icons from the installed resources and writes a
// launch-at-login entry that names itself.
#include <fstream>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/app_session.h"

#if defined(LIRRA_APP) && defined(LIRRA_BINARY_DIR)

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_env::read_text;
using test_env::run_tool;

// The engine's files in a folder: its libraries and its CPU variants (the
// links to them left out).
std::set<std::string> engine_files(const fs::path& folder)
{
    std::set<std::string> names;
    // Matches libwhisper and any libggml variant, with or without version suffixes, e.g.
    // libggml-cpu.so or libwhisper.so.1.
    const std::regex engine(R"((libwhisper|libggml[-a-z0-9]*)\.so(\.[0-9]+)*)");
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Symlinks are skipped so that each library counts once, as its real file, in both the
        // build and the installed folder.
        if (std::regex_match(name, engine) && !entry.is_symlink())
            names.insert(name);
    }
    return names;
}

// Each test installs the build afresh into its own temporary prefix before it runs.
class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installing can be slow, hence the 300 s limit; a failed install stops the test before
        // any check runs.
        auto installed = run_tool({"cmake", "--install", LIRRA_BINARY_DIR, "--prefix", prefix.string()}, {}, 300s);
        ASSERT_TRUE(installed.ok()) << installed.describe();
    }

    test_env::TempEnvironment env;
    // The space in the prefix makes every Exec line below need quoting.
    const fs::path prefix = env.root() / "install prefix";
    const fs::path executable = prefix / "bin" / "lirra";
};

TEST_F(Installed, HasAValidDesktopEntryWithItsIconsAndToggleAction)
{
    const fs::path entry = prefix / "share/applications/com.lirra.app.desktop";
    auto validated = run_tool({"desktop-file-validate", entry.string()}, {}, 60s);
    // The validator must both succeed and print nothing, so warnings fail the test too.
    EXPECT_TRUE(validated.ok() && validated.out.empty()) << validated.describe();
    const std::string text = read_text(entry);
    // The executable path is quoted because the prefix contains a space.
    const std::string exec = "\"" + executable.string() + "\"";
    EXPECT_NE(text.find("\nExec=" + exec + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=com.lirra.app\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nActions=toggle;\n"), std::string::npos) << text;
    // The action block's name and its Exec line must appear consecutively and in this order.
    EXPECT_NE(text.find("[Desktop Action toggle]\nName=Start or Stop Dictation\nExec=" + exec + " --toggle\n"),
              std::string::npos)
        << text;

    std::set<std::string> sizes;
    // Each size folder is named WxH, and identify prints %wx%h, so a 48x48 folder must hold a
    // 48x48 image.
    for (const auto& size : fs::directory_iterator(prefix / "share/icons/hicolor")) {
        const fs::path icon = size.path() / "apps/com.lirra.app.png";
        auto measured = run_tool({"identify", "-format", "%wx%h", icon.string()}, {}, 60s);
        EXPECT_EQ(measured.out, size.path().filename().string()) << icon << ": " << measured.describe();
        sizes.insert(size.path().filename().string());
    }
    // These sizes are required; any extra size folders are still checked above but are not
    // demanded.
    for (const char* usual : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "512x512"})
        EXPECT_TRUE(sizes.contains(usual)) << usual;
}

TEST_F(Installed, FindsTheEngineAndEveryCpuVariantOfThisBuildInThePrefix)
{
    const fs::path engine_dir = prefix / "lib/lirra";
    // Asserting that the build set is non-empty keeps two empty sets from comparing equal.
    const auto built = engine_files(LIRRA_BINARY_DIR);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(engine_files(engine_dir), built);

    // The run path is relative to the executable: nothing of the build folder.
    auto dynamic = run_tool({"readelf", "-d", executable.string()}, {}, 60s);
    // $ORIGIN makes the loader search relative to bin, so the installed tree works wherever it is
    // moved.
    EXPECT_NE(dynamic.out.find("Library runpath: [$ORIGIN/../lib/lirra]"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find(LIRRA_BINARY_DIR), std::string::npos) << dynamic.out;
    auto linked = run_tool({"ldd", executable.string()}, {}, 60s);
    ASSERT_TRUE(linked.ok()) << linked.describe();
    // ldd marks any unresolved library "not found", so a single missing one fails the test.
    EXPECT_EQ(linked.out.find("not found"), std::string::npos) << linked.out;
    std::size_t engine_libraries = 0;
    // Group 2 captures the resolved path up to the load address; [^(]+ accepts the space inside
    // "install prefix".
    const std::regex line(R"((libwhisper|libggml)[^ ]* => ([^(]+) \()");
    for (auto it = std::sregex_iterator(linked.out.begin(), linked.out.end(), line); it != std::sregex_iterator();
         ++it) {
        ++engine_libraries;
        // $ORIGIN expands to the bin folder, so resolved paths take the form
        // prefix/bin/../lib/lirra/.
        EXPECT_TRUE((*it)[2].str().starts_with((prefix / "bin/../lib/lirra/").string())) << (*it)[0];
    }
    // At least libwhisper and one libggml library must resolve through that path.
    EXPECT_GE(engine_libraries, 2u) << linked.out;
}

TEST_F(Installed, RunsWithItsIconsAndStartsAtLoginAsItself)
{
    test_env::VirtualDisplay display;
    if (!display.ready())
        GTEST_SKIP() << "Xvfb could not be started";
    fs::create_directories(env.home() / ".config/lirra");
    // With launch_on_login set, the app is expected to write its own autostart entry at start.
    test_env::write_text(env.home() / ".config/lirra/config.json",
                         R"({"language":"auto","input_device":"default","system_settings":{"launch_on_login":true}})");

    ui_test::AppSession app(executable, env.root() / "run", &display);
    // A loaded main page means startup is complete; the output is printed if it never arrives.
    ASSERT_TRUE(app.wait_for_output("page loaded in main: lirra://localhost/", 90s)) << app.output();
    const std::string layout = app.desktop().tray_layout();
    std::size_t icons = 0;
    // The search resumes one character past each match, which counts every 'icon-data' occurrence
    // in the tray layout.
    for (auto at = layout.find("'icon-data'"); at != std::string::npos; at = layout.find("'icon-data'", at + 1))
        ++icons;
    // The expected count is three, and only the start of the layout is printed, to keep the
    // failure output short.
    EXPECT_EQ(icons, 3u) << layout.substr(0, 300);
    EXPECT_EQ(app.output().find("Failed to load"), std::string::npos) << app.output();

    const std::string autostart = read_text(env.home() / ".config/autostart/lirra.desktop");
    // The autostart Exec line must name the installed executable, quoted, rather than a build
    // path.
    EXPECT_NE(autostart.find("\nExec=\"" + executable.string() + "\"\n"), std::string::npos) << autostart;

    // A second process sent --quit must exit 0, and the running app must then end with status 0
    // within 20 s.
    auto quit = app.run_beside({executable.string(), "--quit"});
    EXPECT_EQ(quit.status, 0) << quit.output;
    EXPECT_EQ(app.wait_exit(20s), 0);
}

} // namespace

#endif
