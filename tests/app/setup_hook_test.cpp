/*
 * Tests app::setup_app, the start-up hook, against a recording desktop shell and app handle that
 * record the tray, activation policies and window operations. The SetupHook fixture unsets
 * DISPLAY, adds logging programs named osascript and launchctl to the test environment, and
 * creates an empty resources/icons folder; install_icons copies in the three real icons when a
 * test needs them. run captures stderr around one setup_app call and either checks that the call
 * succeeded or hands the result back. The tests cover the five-entry tray, icon failures with one
 * error line per icon, applying or correcting the launch-at-login flag, tray and activation-policy
 * failures, and the main window when no tray host exists. read_local_image is also tested by
 * itself.
 */
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/setup_hook.h"
#include "config/config.h"
#include "platform/image.h"
#include "support/recording_desktop_shell.h"
#include "support/test_env.h"
#include "ui/application_context.h"

namespace {

namespace fs = std::filesystem;
using platform::Json;
using test_env::CapturedOutput;
using test_env::TempEnvironment;

// The key listener's cells keep the registry for the life of the process.
platform::StateRegistry& listener_states()
{
    // The registry is created on first use and shared by every setup_app call in the process.
    static platform::StateRegistry states;
    return states;
}

// Splits on newlines and keeps, in order, the lines that contain part.
std::vector<std::string> lines_containing(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

const platform::MenuItem& item(const platform::TrayIcon& tray, std::size_t index)
{
    // at() throws for a bad index and std::get throws when the entry is a separator, so a wrong
    // menu shape fails the test instead of reading past it.
    return std::get<platform::MenuItem>(tray.menu.at(index));
}

class SetupHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display the key listener reports a missing permission
        // instead of listening to the machine's real keyboard.
        if (const char* display = std::getenv("DISPLAY"))
            m_display = display;
        ::unsetenv("DISPLAY");
        env.add_logging_program("osascript");
        env.add_logging_program("launchctl");
        // The icons folder exists but is empty, so with no icons installed the loads fail when
        // opening each file.
        fs::create_directories(resources / "icons");
    }

    void TearDown() override
    {
        if (m_display)
            ::setenv("DISPLAY", m_display->c_str(), 1);
    }

    void install_icons()
    {
        for (const char* name : {"file.png", "settings.png", "about.png"})
            fs::copy_file(fs::path(LIRRA_SOURCE_DIR) / "icons" / name, resources / "icons" / name);
    }

    // Runs the hook and returns what it printed on standard error.
    std::string run(platform::RecordingDesktopShell& shell, platform::ShellResult* result = nullptr)
    {
        // Capture starts before the hook runs, so everything it prints on stderr is kept.
        CapturedOutput errors(CapturedOutput::Stream::Stderr);
        auto outcome = app::setup_app(shell, listener_states());
        // When the caller asks for the result it checks it itself; otherwise a failed hook fails
        // the test.
        if (result)
            *result = outcome;
        else
            EXPECT_TRUE(outcome) << outcome.error();
        return errors.finish();
    }

    TempEnvironment env;
    fs::path resources = env.root() / "resources";
    // The handle is shared between the shell and the test, so the test can read its window records
    // after the hook ran.
    std::shared_ptr<platform::RecordingAppHandle> app =
        std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());

private:
    std::optional<std::string> m_display;
};

TEST_F(SetupHook, BuildsTheTrayWithIconsAndItsHandler)
{
    install_icons();
    platform::RecordingDesktopShell shell(app, resources);
    std::string errors = run(shell);

    EXPECT_TRUE(lines_containing(errors, "icon:").empty()) << errors;
    // Accessory is set exactly once.
    EXPECT_EQ(shell.activation_policies(), std::vector{platform::ActivationPolicy::Accessory});
    ASSERT_TRUE(shell.tray());
    const platform::TrayIcon& tray = *shell.tray();
    // The tray uses the default window icon's pixels.
    EXPECT_EQ(tray.image.pixels, shell.default_window_icon().pixels);
    EXPECT_FALSE(tray.tooltip);
    EXPECT_FALSE(tray.title);
    EXPECT_FALSE(tray.icon_is_template);
    // There are five entries: three items with icons (0 to 2), a separator at 3 and quit at 4.
    ASSERT_EQ(tray.menu.size(), 5u);
    for (std::size_t i : {0u, 1u, 2u}) {
        ASSERT_TRUE(item(tray, i).icon) << item(tray, i).id;
        // Each menu icon is 64x64 RGBA, so 64*64*4 = 16384 bytes.
        EXPECT_EQ(item(tray, i).icon->width, 64u);
        EXPECT_EQ(item(tray, i).icon->pixels.size(), 64u * 64u * 4u);
    }
    EXPECT_EQ(item(tray, 0).id, "file");
    EXPECT_EQ(item(tray, 4).id, "quit");

    // The loaded settings file exists afterwards (the defaults were written).
    EXPECT_TRUE(fs::exists(config::get_config_path()));

    // Choosing about adds two window records; the first must show the credits window.
    std::size_t before = app->records().size();
    shell.choose_menu_item("about");
    auto records = app->records();
    ASSERT_EQ(records.size(), before + 2);
    EXPECT_EQ(records[before], (Json{{"window", "credits"}, {"op", "show"}}));
}

struct IconFailureCase {
    std::string name;
    // Prepares the resource folder; returns the message prefix expected.
    std::string expected_prefix;
    void (*prepare)(const fs::path& icons);
};

void PrintTo(const IconFailureCase& c, std::ostream* os) { *os << c.name; }

class IconFailures : public SetupHook, public ::testing::WithParamInterface<IconFailureCase> {};

TEST_P(IconFailures, PrintOneLinePerIconAndKeepAllFiveEntries)
{
    // The missing case prepares nothing, so the folder stays empty.
    GetParam().prepare(resources / "icons");
    platform::RecordingDesktopShell shell(app, resources);
    std::string errors = run(shell);

    auto lines = lines_containing(errors, "icon:");
    std::vector<std::string> expected;
    // Errors come in the order settings, about, file, although file is menu entry 0. Each line
    // ends with the full path of its icon.
    for (const char* name : {"settings", "about", "file"})
        expected.push_back("Failed to load " + std::string(name) + " icon: " + GetParam().expected_prefix
                           + (resources / "icons" / (std::string(name) + ".png")).string());
    EXPECT_EQ(lines, expected) << errors;

    ASSERT_TRUE(shell.tray());
    ASSERT_EQ(shell.tray()->menu.size(), 5u);
    // Every item, quit included, is left without an icon; entry 3 stays a separator.
    for (std::size_t i : {0u, 1u, 2u, 4u})
        EXPECT_FALSE(item(*shell.tray(), i).icon);
    EXPECT_TRUE(std::holds_alternative<platform::MenuSeparator>(shell.tray()->menu[3]));
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, IconFailures,
    ::testing::Values(IconFailureCase{"missing", "Failed to open image file: ", [](const fs::path&) {}},
                      IconFailureCase{"folders", "Failed to read image file: ",
                                      [](const fs::path& icons) {
                                          // Folders with the icon names can be opened but not read
                                          // as files.
                                          for (const char* name : {"file.png", "settings.png", "about.png"})
                                              fs::create_directories(icons / name);
                                      }},
                      IconFailureCase{"not_images", "Failed to decode image: ",
                                      [](const fs::path& icons) {
                                          // These files exist and are readable, but they do not
                                          // decode as images.
                                          for (const char* name : {"file.png", "settings.png", "about.png"})
                                              test_env::write_text(icons / name, "\x89PNG but not really");
                                      }}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupHook, WithoutAResourceFolderEveryIconFails)
{
    // With no resource folder, each icon fails with the same message and no path.
    platform::RecordingDesktopShell shell(app, std::nullopt);
    std::string errors = run(shell);
    EXPECT_EQ(lines_containing(errors, "icon:"),
              (std::vector<std::string>{"Failed to load settings icon: Failed to get resource dir",
                                        "Failed to load about icon: Failed to get resource dir",
                                        "Failed to load file icon: Failed to get resource dir"}));
    ASSERT_TRUE(shell.tray());
    EXPECT_EQ(shell.tray()->menu.size(), 5u);
}

TEST_F(SetupHook, TheSavedLaunchAtLoginFlagIsAppliedAtStart)
{
    install_icons();
    config::AppConfig settings;
    settings.system_settings.launch_on_login = true;
    // The flag is saved before the hook runs, so the hook reads it from the settings file.
    config::save_config(settings);
    platform::RecordingDesktopShell shell(app, resources);
    std::string errors = run(shell);

    EXPECT_TRUE(lines_containing(errors, "launch on login").empty()) << errors;
    // Applying the flag writes an autostart entry under ~/.config/autostart.
    EXPECT_TRUE(fs::is_regular_file(env.home() / ".config/autostart/lirra.desktop"));
    EXPECT_TRUE(config::load_config().system_settings.launch_on_login);
    EXPECT_TRUE(shell.tray());
}

TEST_F(SetupHook, ALaunchAtLoginFailureIsPrintedTheFlagCorrectedAndStartUpGoesOn)
{
    install_icons();
    config::AppConfig settings;
    settings.system_settings.launch_on_login = true;
    config::save_config(settings);
    // A file where the autostart folder belongs.
    test_env::write_text(env.home() / ".config/autostart", "");
    platform::RecordingDesktopShell shell(app, resources);
    std::string errors = run(shell);

    auto lines = lines_containing(errors, "launch on login");
    ASSERT_EQ(lines.size(), 1u) << errors;
    // Only the prefix is checked, because the OS error text follows it.
    EXPECT_TRUE(lines[0].starts_with("Failed to set launch on login: Failed to create autostart directory: "))
        << lines[0];
    // Nothing starts at login, and the switch will say so.
    EXPECT_FALSE(config::load_config().system_settings.launch_on_login);
    EXPECT_TRUE(shell.tray());
}

TEST_F(SetupHook, ARefusedActivationPolicyChangesNothing)
{
    install_icons();
    platform::RecordingDesktopShell shell(app, resources);
    // Even with the policy refused, run expects the hook to succeed, and the tray is still built.
    shell.fail_activation_policy("refused");
    run(shell);
    EXPECT_TRUE(shell.tray());
}

TEST_F(SetupHook, ATrayThatCannotBeBuiltIsTheHooksError)
{
    install_icons();
    platform::RecordingDesktopShell shell(app, resources);
    // The tray failure's text is passed through unchanged as the hook's error.
    shell.fail_tray_creation("no status area");
    platform::ShellResult result;
    run(shell, &result);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no status area");
}

TEST(ReadLocalImage, DecodesToRgbaRowsFromTheTop)
{
    TempEnvironment env;
    // A 3x2 RGBA image has 24 bytes, filled with 0, 10, ..., 230, which all fit in a byte.
    platform::RgbaImage original{3, 2, {}};
    for (std::uint8_t i = 0; i < 3 * 2 * 4; ++i)
        original.pixels.push_back(static_cast<std::uint8_t>(i * 10));
    auto png = platform::encode_png(original);
    ASSERT_TRUE(png) << png.error();
    fs::create_directories(env.root() / "icons");
    test_env::write_text(env.root() / "icons" / "dot.png", std::string(png->begin(), png->end()));

    auto shell = platform::RecordingDesktopShell(
        std::make_shared<platform::RecordingAppHandle>(ui::window_declarations()), env.root());
    // The relative path is resolved under the shell's resource folder, here env.root().
    auto image = app::read_local_image(shell, "icons/dot.png");
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->pixels, original.pixels);
}

// Without a tray host the tray icon is built all the same (a host may come
// later), and the main window opens, since nothing else would lead to the app.
// (Without a display here, the missing permission shows it first, unfocused.)
TEST_F(SetupHook, WithoutATrayHostTheMainWindowOpens)
{
    struct TrayCase {
        bool tray_host;
        std::vector<Json> main_ops;
    };
    const Json shown = {{"window", "main"}, {"op", "show"}};
    const Json focused = {{"window", "main"}, {"op", "focus"}};
    // With a tray host the main window is shown once; without one it is shown twice and focused.
    for (const TrayCase& desktop : {TrayCase{true, {shown}}, TrayCase{false, {shown, shown, focused}}}) {
        install_icons();
        platform::RecordingDesktopShell shell(app, resources);
        if (!desktop.tray_host)
            shell.remove_tray_host();
        // app is shared by both rounds, so only records after this point belong to the round.
        std::size_t before = app->records().size();
        run(shell);
        EXPECT_TRUE(shell.tray()) << "tray host " << desktop.tray_host;
        std::vector<Json> main_ops;
        for (std::size_t i = before; i < app->records().size(); ++i)
            if (app->records()[i].value("window", "") == "main")
                main_ops.push_back(app->records()[i]);
        EXPECT_EQ(main_ops, desktop.main_ops) << "tray host " << desktop.tray_host;
        // The icons folder is emptied for the next round; without this, the next install_icons
        // would hit existing files, and fs::copy_file with default options throws when the target
        // exists.
        fs::remove_all(resources / "icons");
        fs::create_directories(resources / "icons");
    }
}

TEST(ReadLocalImage, KeepsTheCauseApartFromTheMessage)
{
    TempEnvironment env;
    auto shell = platform::RecordingDesktopShell(
        std::make_shared<platform::RecordingAppHandle>(ui::window_declarations()), env.root());
    auto image = app::read_local_image(shell, "icons/none.png");
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message, "Failed to open image file: " + (env.root() / "icons/none.png").string());
    // The OS reason is kept in cause, apart from the message that names the path.
    EXPECT_EQ(image.error().cause, "No such file or directory (os error 2)");
}

} // namespace
