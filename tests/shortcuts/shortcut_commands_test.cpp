/*
 * Tests the recorder-shortcut commands against a real ShortcutManager in a temporary home.
 * set_recorder_shortcut parses the text, refuses reserved or unknown keys, writes shortcut.json,
 * makes the shortcut active in CURRENT_SHORTCUT and announces shortcut-changed, while
 * get_recorder_shortcut prints the managed one. Each call runs with stdout and stderr captured so
 * the exact log lines can be checked, and the fixture empties the listener cells before and after
 * each test. The failing cases check that the manager, the active shortcut, the stored file and
 * the recorded events all stay as they were.
 */
#include <gtest/gtest.h>

#include "listener_fixture.h"
#include "shortcuts/printed_forms.h"
#include "shortcuts/shortcut_commands.h"
#include "shortcuts/shortcut_json.h"
#include "ui/application_context.h"

namespace {

using platform::Json;
using shortcuts::Code;
using shortcuts::Modifiers;
using shortcuts::ShortcutConfig;
using shortcuts::ShortcutManager;
using test_env::CapturedOutput;

class RecorderShortcutCommands : public shortcuts_test::ListenerCellsTest {
protected:
    // Saves land here unless XDG_DATA_HOME points elsewhere, as in the last test.
    std::filesystem::path shortcut_file() const { return env.home() / ".local/share/lirra/shortcut.json"; }

    // Returns the command's own result; the captured texts come back only through the pointers
    // that are not null.
    std::expected<void, std::string> set(std::string_view text, std::string* printed = nullptr,
                                         std::string* errors = nullptr)
    {
        CapturedOutput out(CapturedOutput::Stream::Stdout);
        CapturedOutput err(CapturedOutput::Stream::Stderr);
        auto result = shortcuts::set_recorder_shortcut(text, app, manager);
        std::string error_text = err.finish();
        std::string out_text = out.finish();
        if (printed)
            *printed = out_text;
        if (errors)
            *errors = error_text;
        return result;
    }

    // Starts from the default ShortcutConfig, which prints as ⌃+Space.
    ShortcutManager manager{ShortcutConfig{}};
};

TEST_F(RecorderShortcutCommands, GetShowsTheManagedShortcut)
{
    EXPECT_EQ(shortcuts::get_recorder_shortcut(manager), "⌃+Space");
    *manager.lock() = ShortcutConfig{Modifiers{9}, Code::KeyK, std::vector{Code::Digit2}};
    EXPECT_EQ(shortcuts::get_recorder_shortcut(manager), "⌘+⇧+K+2");
}

TEST_F(RecorderShortcutCommands, AcceptedShortcutIsActiveStoredAndAnnounced)
{
    // When the pages hear of the change, every copy has it already.
    std::vector<std::string> seen_at_event;
    // The callback runs at the moment the event is recorded and takes a snapshot of the manager,
    // the active cell and the file, which proves all three were updated before the announcement
    // went out.
    app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations(), [&](const Json& record) {
        if (record.value("event", "") != "shortcut-changed")
            return;
        seen_at_event.push_back(shortcuts::get_recorder_shortcut(manager));
        auto active = *shortcuts::CURRENT_SHORTCUT.lock();
        seen_at_event.push_back(active ? shortcuts::printed(*active) : "none");
        seen_at_event.push_back(std::filesystem::exists(shortcut_file()) ? test_env::read_text(shortcut_file()) : "");
    });
    std::string printed;
    std::string errors;
    ASSERT_TRUE(set("⌘+⇧+K+V", &printed, &errors).has_value());

    // The first key that is not a modifier becomes code and each later one goes to
    // additional_codes, so K is the main key and V is the extra one.
    ShortcutConfig expected{Modifiers{9}, Code::KeyK, std::vector{Code::KeyV}};
    EXPECT_EQ(*manager.lock(), expected);
    // The active Shortcut keeps only the modifiers and the main code; the extra V is dropped, as
    // the printed Shortcut line below also shows.
    EXPECT_EQ(*shortcuts::CURRENT_SHORTCUT.lock(), expected.shortcut());
    EXPECT_EQ(test_env::read_text(shortcut_file()), shortcuts::shortcut_config_to_json(expected).value());
    EXPECT_EQ(seen_at_event,
              (std::vector<std::string>{"⌘+⇧+K+V", "Shortcut { modifiers: Some(Modifiers(9)), code: KeyK }",
                                        shortcuts::shortcut_config_to_json(expected).value()}));
    EXPECT_EQ(app->records(), (std::vector<Json>{{{"event", "shortcut-changed"}, {"payload", nullptr}}}));
    EXPECT_EQ(errors, "");
    // The log order is fixed: the whole text, then each part with its letter mapping, the parsed
    // keys, the config, the save path, and last the new active shortcut.
    EXPECT_EQ(printed, "Parsing shortcut string: '⌘+⇧+K+V'\n"
                       "Parsing shortcut part: '⌘'\n"
                       "Parsing shortcut part: '⇧'\n"
                       "Parsing shortcut part: 'K'\n"
                       "Letter key mapped: 'K' -> 'KeyK'\n"
                       "Parsing shortcut part: 'V'\n"
                       "Letter key mapped: 'V' -> 'KeyV'\n"
                       "Parsed keys: [KeyK, KeyV]\n"
                       "Final shortcut config: ShortcutConfig { modifiers: Some(Modifiers(9)), code: KeyK, "
                       "additional_codes: Some([KeyV]) }\n"
                       "Successfully saved config to: \""
                           + shortcut_file().string()
                           + "\"\n"
                             "New active shortcut: Shortcut { modifiers: Some(Modifiers(9)), code: KeyK }\n");
}

TEST_F(RecorderShortcutCommands, ShortcutWithoutModifiersIsStoredWithoutThem)
{
    // A lone letter stores null modifiers and null additional codes, not 0 and not an empty list.
    ASSERT_TRUE(set("N").has_value());
    EXPECT_EQ(*manager.lock(), (ShortcutConfig{std::nullopt, Code::KeyN, std::nullopt}));
    EXPECT_EQ(test_env::read_text(shortcut_file()),
              "{\n  \"modifiers\": null,\n  \"code\": \"KeyN\",\n  \"additional_codes\": null\n}");
}

TEST_F(RecorderShortcutCommands, ReservedShortcutChangesNothing)
{
    // Storing ⌥+K first gives a known prior state; the fresh app handle afterwards means that only
    // records made by the refused calls could appear.
    ASSERT_TRUE(set("⌥+K").has_value());
    app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
    std::string stored = test_env::read_text(shortcut_file());

    // Parsing runs before the reserved check, so each of these texts, the lowercase c included, is
    // logged as a parsed ShortcutConfig and only then refused.
    for (const char* text : {"⌘+c", "Esc", "⌘+⇧+N", "⌃+↓"}) {
        std::string printed;
        auto result = set(text, &printed);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error(), shortcuts::reserved_shortcut_error);
        EXPECT_NE(printed.find("\nThis shortcut is reserved by the system: ShortcutConfig { "), std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("New active shortcut"), std::string::npos) << printed;
    }
    ShortcutConfig option_k{Modifiers{4}, Code::KeyK, std::nullopt};
    EXPECT_EQ(*manager.lock(), option_k);
    EXPECT_EQ(*shortcuts::CURRENT_SHORTCUT.lock(), option_k.shortcut());
    EXPECT_EQ(test_env::read_text(shortcut_file()), stored);
    EXPECT_TRUE(app->records().empty());
}

TEST_F(RecorderShortcutCommands, TextsThatNameNoKnownKeyChangeNothing)
{
    ASSERT_TRUE(set("⌥+K").has_value());
    app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
    std::string stored = test_env::read_text(shortcut_file());

    // F24 and F13 are names with no mapped key, empty text yields one empty part, and a modifier
    // alone yields no main key.
    const std::pair<const char*, const char*> cases[] = {
        {"F24", "Unknown key in shortcut: 'F24'"}, {"Foo", "Unknown key in shortcut: 'Foo'"},
        {"", "Empty part in shortcut: ''"},        {"Control+F13", "Unknown key in shortcut: 'F13'"},
        {"⌃", "No key in shortcut: '⌃'"},
    };
    for (const auto& [text, error] : cases) {
        std::string printed;
        auto result = set(text, &printed);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error(), error);
        EXPECT_EQ(printed.find("New active shortcut"), std::string::npos) << printed;
    }
    ShortcutConfig option_k{Modifiers{4}, Code::KeyK, std::nullopt};
    EXPECT_EQ(*manager.lock(), option_k);
    EXPECT_EQ(*shortcuts::CURRENT_SHORTCUT.lock(), option_k.shortcut());
    EXPECT_EQ(test_env::read_text(shortcut_file()), stored);
    EXPECT_TRUE(app->records().empty());
}

TEST_F(RecorderShortcutCommands, StoredFileWithTheLetterNLoadsAsBefore)
{
    std::filesystem::create_directories(shortcut_file().parent_path());
    test_env::write_text(shortcut_file(), R"({"modifiers": 2, "code": "KeyN", "additional_codes": null})");
    CapturedOutput out(CapturedOutput::Stream::Stdout);
    ShortcutConfig loaded = shortcuts::load_shortcut_config();
    out.finish();
    EXPECT_EQ(loaded, (ShortcutConfig{Modifiers{2}, Code::KeyN, std::nullopt}));
    ShortcutManager stored_n{loaded};
    EXPECT_EQ(shortcuts::get_recorder_shortcut(stored_n), "⌃+N");
}

// A shortcut that cannot be kept is not made active either: what the page
// shows and the listener grabs stays what the next start will use.
TEST_F(RecorderShortcutCommands, FailedSaveIsTheErrorAndChangesNothing)
{
    ASSERT_TRUE(set("⌥+K").has_value());
    app = std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
    std::filesystem::remove(shortcut_file());
    // A folder where the file belongs makes the write fail, and the operating system's message
    // becomes the error.
    std::filesystem::create_directories(shortcut_file()); // a folder where the file should be
    std::string printed;
    std::string errors;
    auto result = set("⌃+A", &printed, &errors);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Failed to write config file: Is a directory (os error 21)");
    // The same error text is also printed to stderr with a newline.
    EXPECT_EQ(errors, result.error() + "\n");
    EXPECT_EQ(printed.find("Successfully saved"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("New active shortcut"), std::string::npos) << printed;
    // Manager, active cell and events all still hold ⌥+K, so a failed save activates nothing.
    EXPECT_EQ(shortcuts::get_recorder_shortcut(manager), "⌥+K");
    EXPECT_EQ(shortcuts::CURRENT_SHORTCUT.lock()->value(), (shortcuts::Shortcut{Modifiers{4}, Code::KeyK}));
    EXPECT_TRUE(app->records().empty()) << "no change is announced";
}

TEST_F(RecorderShortcutCommands, NoPlaceForTheFile)
{
    // A plain file at .local/share blocks creating the data folder, so no save path can be found;
    // this message differs from the one the loader prints.
    std::filesystem::create_directories(env.home() / ".local");
    test_env::write_text(env.home() / ".local/share", "");
    std::string errors;
    auto result = set("⌃+B", nullptr, &errors);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Could not determine config path for saving");
    EXPECT_EQ(errors, "Could not determine config path for saving\n");
    EXPECT_EQ(shortcuts::get_recorder_shortcut(manager), "⌃+Space");
}

TEST_F(RecorderShortcutCommands, SavedPathIsShownQuotedAndEscaped)
{
    // A data folder name holding double quotes and a backslash, so the test can check how the
    // logged path is escaped.
    std::filesystem::path data_home = env.root() / "say \"hi\"\\now";
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    std::string printed;
    ASSERT_TRUE(set("⌃+C", &printed).has_value());
    // Each quote and each backslash in the logged path gets a backslash before it, inside
    // surrounding quotes.
    std::string escaped = env.root().string() + "/say \\\"hi\\\"\\\\now/lirra/shortcut.json";
    EXPECT_NE(printed.find("Successfully saved config to: \"" + escaped + "\"\n"), std::string::npos) << printed;
}

} // namespace
