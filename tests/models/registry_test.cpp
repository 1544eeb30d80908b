/*
 * Tests for the local model registry: scanning the models folder, writing and reading the JSON
 * state file, and how init_model_manager chooses between a readable state file and a fresh scan.
 * Each test works in its own TempEnvironment, whose home holds both the models folder and
 * config.json. The fixture's helpers add files of a chosen size and write raw state text before
 * the manager is initialised. Many tests read the state file back with load_state_from and compare
 * it with the returned manager, which checks that what was returned was also saved.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "models/folder_scan.h"
#include "models/model_manager.h"
#include "models/state_file.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using models::LocalModel;
using models::LocalModelManager;
using test_env::read_text;
using test_env::write_text;

// Every path below is derived from env's home, so each test starts from an empty folder of its
// own.
class RegistryTest : public ::testing::Test {
protected:
    // The folder that init_model_manager must create and scan, one sub-folder per model.
    fs::path models_dir() const { return env.home() / ".local/share/lirra/models"; }
    // The state file lies beside the models folder, not inside it, so a scan never sees it as a
    // model folder.
    fs::path state_file() const { return env.home() / ".local/share/lirra/config.json"; }

    // Creates the missing parent folders, then writes `size` bytes of 'x'. A size of 0 gives an
    // empty file, which is enough wherever only the name matters.
    void add_file(const std::string& relative, std::size_t size = 0) const
    {
        fs::path path = models_dir() / relative;
        fs::create_directories(path.parent_path());
        write_text(path, std::string(size, 'x'));
    }

    // Writes the text as given, readable or not, so the tests can feed init_model_manager any
    // state file.
    void write_state(const std::string& text) const
    {
        fs::create_directories(state_file().parent_path());
        write_text(state_file(), text);
    }

    test_env::TempEnvironment env;
};

// get_config_path takes no argument, yet it must equal the fixture's path, so it follows the home
// that env sets up.
TEST_F(RegistryTest, PathsLieUnderTheHomeFolder) { EXPECT_EQ(models::get_config_path(), state_file()); }

TEST_F(RegistryTest, EmptyFolderGivesAnEmptyRegistryAndWritesIt)
{
    // With no state file and an empty home, this both creates the models folder and writes a new
    // state file.
    LocalModelManager manager = models::init_model_manager();

    EXPECT_TRUE(fs::is_directory(models_dir()));
    // The fields in order: models folder, installed models, active model and downloading model.
    // The last two are empty.
    EXPECT_EQ(manager, (LocalModelManager{models_dir().string(), {}, std::nullopt, std::nullopt}));
    // The exact text: two-space indent, an empty array written as [], nulls for the absent names,
    // and no newline after the closing brace.
    EXPECT_EQ(read_text(state_file()), "{\n"
                                       "  \"models_dir\": \""
                                           + models_dir().string()
                                           + "\",\n"
                                             "  \"installed_models\": [],\n"
                                             "  \"active_model\": null,\n"
                                             "  \"downloading_model\": null\n"
                                             "}");
}

// One sub-folder per case: its files, and the model it must yield.
struct ScanCase {
    // Shown by SCOPED_TRACE, so a failing case can be told apart from the others in the loop.
    std::string label;
    std::vector<std::pair<std::string, std::size_t>> files; // name, size in bytes
    // Unset means the scan must register nothing at all for the folder.
    std::optional<std::string> model_file;
    std::optional<std::string> vocabulary_file;
    std::optional<std::string> config_file;
    // Whole mebibytes, rounded down: (3 << 20) + 5 bytes gives 3, and (1 << 20) - 1 bytes gives 0.
    std::uint32_t size_mb = 0;
};

TEST_F(RegistryTest, FolderScanFollowsTheExtensionRules)
{
    // The extension ".bin" is matched without regard to case, yet the recorded model_type is
    // always "bin". A name that is only ".bin" does not count. Among ".json" files, a name
    // containing "vocab" is taken as the vocabulary even if it also contains "config", and these
    // word tests are case-sensitive. A vocabulary without a model file registers nothing.
    const std::vector<ScanCase> cases = {
        {"upper-case extension", {{"MODEL.BIN", 10}}, "MODEL.BIN", {}, {}, 0},
        {"other extension", {{"model.gguf", 10}}, {}, {}, {}, 0},
        {"only a leading dot", {{".bin", 10}}, {}, {}, {}, 0},
        {"all three kinds",
         {{"model.bin", 10}, {"tokens.vocab", 1}, {"config.json", 1}},
         "model.bin",
         "tokens.vocab",
         "config.json",
         0},
        {"vocab wins over config in a json name",
         {{"model.bin", 1}, {"vocab_config.json", 1}},
         "model.bin",
         "vocab_config.json",
         {},
         0},
        {"json with neither word", {{"model.bin", 1}, {"settings.json", 1}}, "model.bin", {}, {}, 0},
        {"name test is case-sensitive",
         {{"model.bin", 1}, {"VOCAB.json", 1}, {"Config.JSON", 1}},
         "model.bin",
         {},
         {},
         0},
        {"below one mebibyte", {{"model.bin", (1 << 20) - 1}}, "model.bin", {}, {}, 0},
        {"sizes round down", {{"model.bin", (3 << 20) + 5}}, "model.bin", {}, {}, 3},
        {"only vocabulary", {{"tokens.vocab", 1}}, {}, {}, {}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Clearing the folder between cases leaves each case's folder M alone in it, so found
        // holds at most its model.
        fs::remove_all(models_dir());
        for (const auto& [name, size] : test.files)
            add_file("M/" + name, size);

        // The scan is called directly, without init_model_manager, so no state file takes part
        // here.
        auto found = models::scan_models_folder(models_dir());

        // No model file expected: the folder must not be registered, whatever its other files are.
        if (!test.model_file) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        // Turns a file name into its full path under models/M, and keeps an absent name absent.
        auto in_folder = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
            return name ? std::optional((models_dir() / "M" / *name).string()) : std::nullopt;
        };
        ASSERT_EQ(found.size(), 1u);
        // The model is named after its folder. It records the model file's path, "bin" as its
        // type, the rounded size, and then the vocabulary and config paths when present.
        EXPECT_EQ(found[0], (LocalModel{"M", *in_folder(test.model_file), "bin", test.size_mb,
                                        in_folder(test.vocabulary_file), in_folder(test.config_file)}));
    }
}

// Two model files in one folder give one model, and the one kept is the file the listing yields
// last.
TEST_F(RegistryTest, LastListedEntryWinsForTheSameRole)
{
    add_file("M/a.bin", 1);
    add_file("M/b.BIN", 1);
    std::vector<std::string> listed;
    // The order of a directory listing is not specified, so the expected winner is taken from the
    // same listing rather than fixed by name.
    for (const auto& entry : fs::directory_iterator(models_dir() / "M"))
        listed.push_back(entry.path().string());

    auto found = models::scan_models_folder(models_dir());

    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, listed.back());
}

// A folder with no model file and a loose file at the top level are both skipped. A symbolic link
// to a folder elsewhere counts as a model folder.
TEST_F(RegistryTest, ScanRegistersFoldersInListingOrderAndActivatesTheFirst)
{
    add_file("alpha/alpha.bin", 1);
    add_file("beta/beta.bin", 1);
    add_file("empty/readme.txt", 1);
    add_file("stray.bin", 1); // a file, not a folder
    fs::create_directories(env.home() / "elsewhere");
    write_text(env.home() / "elsewhere/linked.bin", "x");
    fs::create_directory_symlink(env.home() / "elsewhere", models_dir() / "linked");
    std::vector<std::string> expected_names;
    // The expected order is the listing order without the two skipped entries, because the
    // registry follows the listing and does not sort.
    for (const auto& entry : fs::directory_iterator(models_dir())) {
        auto name = entry.path().filename().string();
        if (name != "empty" && name != "stray.bin")
            expected_names.push_back(name);
    }

    LocalModelManager manager = models::init_model_manager();

    std::vector<std::string> names;
    for (const auto& model : manager.installed_models)
        names.push_back(model.name);
    EXPECT_EQ(names, expected_names);
    // With no state file, the first registered model becomes the active one.
    EXPECT_EQ(manager.active_model, expected_names.front());
    // The scan's result is also what was saved.
    EXPECT_EQ(models::load_state_from(state_file()).value(), manager);
}

TEST_F(RegistryTest, StateFileWritesEveryFieldInOrder)
{
    // A model with a vocabulary but no config, an active model, and a download still in progress,
    // so that every kind of value appears in the text.
    LocalModelManager manager{
        "/m", {{"Small", "/m/Small/Small.bin", "bin", 465, "/m/v.vocab", std::nullopt}}, "Small", "Medium"};

    // Models are nested with four and six spaces of indent, and an absent path is written as null
    // rather than left out.
    EXPECT_EQ(models::state_to_text(manager).value(), "{\n"
                                                      "  \"models_dir\": \"/m\",\n"
                                                      "  \"installed_models\": [\n"
                                                      "    {\n"
                                                      "      \"name\": \"Small\",\n"
                                                      "      \"path\": \"/m/Small/Small.bin\",\n"
                                                      "      \"model_type\": \"bin\",\n"
                                                      "      \"size_mb\": 465,\n"
                                                      "      \"vocabulary_path\": \"/m/v.vocab\",\n"
                                                      "      \"config_path\": null\n"
                                                      "    }\n"
                                                      "  ],\n"
                                                      "  \"active_model\": \"Small\",\n"
                                                      "  \"downloading_model\": \"Medium\"\n"
                                                      "}");
    // Reading the written text back must give the same manager, field for field.
    EXPECT_EQ(models::state_from_text(models::state_to_text(manager).value()).value(), manager);
}

TEST(StateFileReading, AcceptsAndRefusesByTheReadingRules)
{
    // Only the four required keys of a model. The vocabulary and config paths may be left out.
    const std::string model = R"({"name":"A","path":"/p","model_type":"bin","size_mb":1})";
    struct Case {
        std::string label;
        std::string text;
        bool readable;
    };
    // size_mb must be a whole number that fits in 32 bits: 4294967295 is read, while 4294967296,
    // -1 and 1.5 are refused. Unknown keys are ignored, and white space may follow the object, but
    // a second value may not. A key given twice, or a name that is neither a string nor null,
    // makes the whole file unreadable.
    const std::vector<Case> cases = {
        {"minimal", R"({"models_dir":"/m","installed_models":[]})", true},
        {"optional keys missing in a model", R"({"models_dir":"/m","installed_models":[)" + model + "]}", true},
        {"extra keys ignored", R"({"models_dir":"/m","installed_models":[],"theme":"dark","active_model":null})", true},
        {"largest size",
         R"({"models_dir":"/m","installed_models":[{"name":"A","path":"/p","model_type":"bin","size_mb":4294967295}]})",
         true},
        {"white space after the object", "{\"models_dir\":\"/m\",\"installed_models\":[]}\n\t ", true},
        {"missing installed_models", R"({"models_dir":"/m"})", false},
        {"missing models_dir", R"({"installed_models":[]})", false},
        {"second JSON value", R"({"models_dir":"/m","installed_models":[]} {})", false},
        {"not an object", R"(["/m",[],null,null])", false},
        {"key given twice", R"({"models_dir":"/m","models_dir":"/n","installed_models":[]})", false},
        {"size out of range",
         R"({"models_dir":"/m","installed_models":[{"name":"A","path":"/p","model_type":"bin","size_mb":4294967296}]})",
         false},
        {"negative size",
         R"({"models_dir":"/m","installed_models":[{"name":"A","path":"/p","model_type":"bin","size_mb":-1}]})", false},
        {"fractional size",
         R"({"models_dir":"/m","installed_models":[{"name":"A","path":"/p","model_type":"bin","size_mb":1.5}]})",
         false},
        {"model without a path",
         R"({"models_dir":"/m","installed_models":[{"name":"A","model_type":"bin","size_mb":1}]})", false},
        {"active model of the wrong type", R"({"models_dir":"/m","installed_models":[],"active_model":3})", false},
        {"vocabulary of the wrong type",
         R"({"models_dir":"/m","installed_models":[{"name":"A","path":"/p","model_type":"bin","size_mb":1,"vocabulary_path":true}]})",
         false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(models::state_from_text(test.text).has_value(), test.readable);
    }
}

TEST_F(RegistryTest, ReadableStateFileIsTakenWithoutScanning)
{
    // A model on the disk that the state file does not list: it must not appear in the result.
    add_file("OnDisk/OnDisk.bin", 1);
    write_state(
        R"({"models_dir":"/elsewhere","installed_models":[{"name":"Kept","path":"/k","model_type":"gguf","size_mb":7}],"active_model":"Kept","extra":1})");
    // Taken before init, so an unchanged time shows the file was not rewritten.
    auto before = fs::last_write_time(state_file());

    LocalModelManager manager = models::init_model_manager();

    // The state is taken as it stands, including a models_dir that differs from the real one. The
    // unknown "extra" key is dropped, and the absent downloading_model becomes empty.
    EXPECT_EQ(manager, (LocalModelManager{"/elsewhere", {{"Kept", "/k", "gguf", 7, {}, {}}}, "Kept", std::nullopt}));
    EXPECT_EQ(fs::last_write_time(state_file()), before);
}

TEST_F(RegistryTest, UnknownActiveModelIsClearedAndTheFileRewritten)
{
    // "Gone" is not among the installed models.
    write_state(
        R"({"models_dir":"/m","installed_models":[{"name":"A","path":"/p","model_type":"bin","size_mb":1}],"active_model":"Gone"})");

    LocalModelManager manager = models::init_model_manager();

    EXPECT_EQ(manager.active_model, std::nullopt);
    EXPECT_EQ(manager.installed_models.size(), 1u);
    // Clearing the name also rewrote the file, so the next start reads the cleared value.
    EXPECT_EQ(models::load_state_from(state_file()).value(), manager);
}

TEST_F(RegistryTest, StaleDownloadingModelIsClearedAtStart)
{
    // A download named at start cannot still be running, so the name is dropped.
    write_state(R"({"models_dir":"/m","installed_models":[],"active_model":null,"downloading_model":"Small"})");

    LocalModelManager manager = models::init_model_manager();

    EXPECT_EQ(manager.downloading_model, std::nullopt);
    // Cleared on the disk too, not only in memory.
    EXPECT_EQ(models::load_state_from(state_file()).value().downloading_model, std::nullopt);
}

TEST_F(RegistryTest, UnreadableStateFileIsKeptAsABackupAndReplacedByAScan)
{
    add_file("Scanned/Scanned.bin", 1);
    // The backup's name is the state file's name with ".bak" added.
    const fs::path backup = state_file().string() + ".bak";
    // A missing required key, a second value after the object, a byte that is not valid UTF-8, an
    // empty file, and a trailing comma in the models array.
    for (
        const std::string& text : std::vector<std::string>{
            R"({"models_dir":"/m"})", R"({"models_dir":"/m","installed_models":[]} 1)",
            std::string("{\"models_dir\":\"/m\xff\",\"installed_models\":[]}"), "",
            // A registration outside the models folder, with a comma too many.
            R"({"models_dir":"/m","installed_models":[{"name":"Far","path":"/data/far.bin","model_type":"bin","size_mb":9},]})"}) {
        SCOPED_TRACE(text);
        // Each pass overwrites the state file that the pass before it rewrote, so every pass
        // starts from unreadable text again.
        write_text(state_file(), text);

        LocalModelManager manager = models::init_model_manager();

        // The unreadable file's models_dir is not kept; the real folder under the home takes its
        // place.
        EXPECT_EQ(manager.models_dir, models_dir().string());
        ASSERT_EQ(manager.installed_models.size(), 1u);
        EXPECT_EQ(manager.installed_models[0].name, "Scanned");
        EXPECT_EQ(manager.active_model, "Scanned");
        EXPECT_EQ(models::load_state_from(state_file()).value(), manager);
        // The backup holds this pass's text exactly, so each pass replaces the backup left by the
        // one before.
        EXPECT_EQ(read_text(backup), text) << "the unreadable content is kept beside the state file";
    }

    // A missing state file has nothing to keep.
    fs::remove(state_file());
    // Removing the backup as well makes its absence afterwards show that nothing was written,
    // rather than an old copy being left.
    fs::remove(backup);
    models::init_model_manager();
    EXPECT_TRUE(fs::exists(state_file()));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(RegistryTest, ModelsFolderThatCannotBeCreatedIsReported)
{
    fs::create_directories(models_dir().parent_path());
    // A plain file where the models folder belongs makes creating the folder fail.
    write_text(models_dir(), "a file where the folder belongs");
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);

    LocalModelManager manager = models::init_model_manager();

    // The failure is printed on standard output, in French, as one line.
    EXPECT_EQ(out.finish(), "Impossible de créer le répertoire des modèles\n");
    EXPECT_TRUE(manager.installed_models.empty());
    // The state file is still written, with no models, even though the folder could not be made.
    EXPECT_TRUE(fs::exists(state_file()));
}

TEST_F(RegistryTest, WithoutAHomeFolderEverythingIsRelativeToTheCurrentFolder)
{
    fs::path work = env.root() / "work";
    fs::create_directories(work / ".local/share/lirra/models/Here");
    write_text(work / ".local/share/lirra/models/Here/Here.bin", "x");
    fs::path previous = fs::current_path();
    // With no home, paths are relative, so the current folder is moved to one that holds a model.
    fs::current_path(work);

    LocalModelManager manager = models::init_model_manager_at(std::nullopt);
    // Restored before any assertion, so that a failing ASSERT cannot leave the process in the work
    // folder.
    fs::current_path(previous);

    // The relative root keeps its leading "./", and every registered path is built from it.
    EXPECT_EQ(manager.models_dir, "./.local/share/lirra/models");
    ASSERT_EQ(manager.installed_models.size(), 1u);
    EXPECT_EQ(manager.installed_models[0].path, "./.local/share/lirra/models/Here/Here.bin");
    EXPECT_TRUE(fs::exists(work / ".local/share/lirra/config.json"));
    // Nothing was written under the fixture's home.
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(RegistryTest, SaveReportsTheSystemError)
{
    fs::create_directories(env.home() / ".local/share");
    // A file where the lirra folder belongs keeps the state file from being created.
    write_text(env.home() / ".local/share/lirra", "a file where the folder belongs");

    auto saved = models::save_model_manager_state(LocalModelManager{"/m", {}, {}, {}});

    ASSERT_FALSE(saved);
    // The message carries the system's error text, marked by "os error".
    EXPECT_NE(saved.error().find("os error"), std::string::npos) << saved.error();
}

} // namespace
