/*
 * Tests the model commands (catalogue, installed list, activation and deletion) against a
 * ModelManager over a temporary home directory. The fixture starts a registry of three models: two
 * "bin" models under the models folder and one "gguf" model elsewhere, with Small active and no
 * state file yet. Commands change the registry through the manager and then write it to the state
 * file. The tests read that file back with load_state_from and compare it with the in-memory
 * registry. Results are checked as compact JSON, or through error_of for errors.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_text.h"
#include "models/catalogue.h"
#include "models/model_commands.h"
#include "models/model_manager.h"
#include "models/state_file.h"
#include "platform/utilities/json.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using model_tests::error_of;
using model_tests::text_of;
using models::LocalModel;
using models::LocalModelManager;
using models::ModelManager;
using models::ModelResponse;

class ModelCommandsTest : public ::testing::Test {
protected:
    ModelCommandsTest()
    {
        // The models folder exists from the start, so deletions work on real folders. The state
        // file is not created, so tests can check that a refused command left it unwritten.
        fs::create_directories(models_dir());
        // The fourth field of each LocalModel is the size passed to model(); "Small" is the model
        // active at the start.
        manager = ModelManager(LocalModelManager{
            models_dir().string(),
            {model("Small", 465), model("Big", 1536), LocalModel{"Odd", "/o/Odd.gguf", "gguf", 3, {}, {}}},
            "Small",
            std::nullopt});
    }

    fs::path models_dir() const { return env.home() / ".local/share/lirra/models"; }
    fs::path state_file() const { return env.home() / ".local/share/lirra/config.json"; }
    LocalModel model(const std::string& name, std::uint32_t size) const
    {
        // Each "bin" model lives at models/NAME/NAME.bin.
        return {name, (models_dir() / name / (name + ".bin")).string(), "bin", size, {}, {}};
    }
    // A copy of the registry taken under the manager's lock, so later commands do not change it.
    LocalModelManager registry() const { return *manager.lock(); }
    // value() throws when the state file is missing or unreadable, which fails the test.
    LocalModelManager saved() const { return models::load_state_from(state_file()).value(); }

    test_env::TempEnvironment env;
    ModelManager manager;
};

// dump() with no indent gives the spaceless form that the literals below are written in.
std::string compact(const platform::Json& json) { return json.dump(); }

TEST(Catalogue, IsTheThreeModelsInTheirCompactForm)
{
    // The catalogue is fixed: Small, Medium and Large in that order, never marked installed or
    // active, and with the webp logo.
    EXPECT_EQ(
        compact(models::to_json(models::get_available_models())),
        R"([{"name":"Small","provider":"Whisper","speed":8,"accuracy":7,"size":"500MB","is_installed":false,"is_active":false,"logo":"whisper.webp"},)"
        R"({"name":"Medium","provider":"Whisper","speed":6,"accuracy":9,"size":"1.5GB","is_installed":false,"is_active":false,"logo":"whisper.webp"},)"
        R"({"name":"Large","provider":"Whisper","speed":4,"accuracy":10,"size":"3GB","is_installed":false,"is_active":false,"logo":"whisper.webp"}])");
}

TEST(Catalogue, AbsentLogoIsNull)
{
    ModelResponse model{"X", "Whisper", 1, 2, "1MB", true, false, std::nullopt};
    EXPECT_EQ(
        compact(models::to_json(model)),
        R"({"name":"X","provider":"Whisper","speed":1,"accuracy":2,"size":"1MB","is_installed":true,"is_active":false,"logo":null})");
}

TEST_F(ModelCommandsTest, InstalledModelsListsBinModelsWithFixedScores)
{
    auto list = models::get_installed_models(manager);

    // Only the "bin" models are listed, in registry order. Each shows its stored size in MB (465
    // becomes "465MB"), fixed scores of 8 and 7 whatever the model, and the png logo.
    EXPECT_EQ(
        compact(models::to_json(list)),
        R"({"models":[{"name":"Small","provider":"Whisper","speed":8,"accuracy":7,"size":"465MB","is_installed":true,"is_active":true,"logo":"whisper.png"},)"
        R"({"name":"Big","provider":"Whisper","speed":8,"accuracy":7,"size":"1536MB","is_installed":true,"is_active":false,"logo":"whisper.png"}],)"
        R"("active_model":"Small"})");
}

TEST_F(ModelCommandsTest, ActiveModelOfAnotherKindIsNamedButNotListed)
{
    // Odd is the "gguf" entry, so it can be active while no listed model is.
    ASSERT_EQ(models::set_active_model("Odd", manager).value(), "Model Odd activated");

    auto list = models::get_installed_models(manager);

    EXPECT_EQ(list.active_model, "Odd");
    ASSERT_EQ(list.models.size(), 2u);
    EXPECT_FALSE(list.models[0].is_active);
    EXPECT_FALSE(list.models[1].is_active);
}

TEST_F(ModelCommandsTest, SetActiveModelToggles)
{
    // Setting the model that is already active clears the activation; any other name replaces it.
    // Every change is saved.
    EXPECT_EQ(models::set_active_model("Small", manager).value(), "Model Small deactivated");
    EXPECT_EQ(registry().active_model, std::nullopt);
    EXPECT_EQ(saved().active_model, std::nullopt);

    EXPECT_EQ(models::set_active_model("Small", manager).value(), "Model Small activated");
    EXPECT_EQ(registry().active_model, "Small");

    EXPECT_EQ(models::set_active_model("Big", manager).value(), "Model Big activated");
    EXPECT_EQ(registry().active_model, "Big");
    EXPECT_EQ(saved(), registry());
}

TEST_F(ModelCommandsTest, SetActiveModelRefusesUnknownNamesWithoutSaving)
{
    // Lookup is exact and case-sensitive: "small" is refused, and so is "Medium", which is in the
    // catalogue but not installed.
    for (const std::string name : {"Medium", "small"}) {
        auto result = models::set_active_model(name, manager);

        EXPECT_EQ(error_of(result), "Model " + name + " not found");
    }
    // No folder can bear this name: it is refused as a name.
    EXPECT_TRUE(error_of(models::set_active_model("", manager)).starts_with("Invalid model name: \"\""));
    EXPECT_EQ(registry().active_model, "Small");
    // No state file means that the refused calls never saved.
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(ModelCommandsTest, SaveFailureIsTheErrorButTheChangeStays)
{
    fs::create_directories(state_file()); // a folder where the file belongs

    // The registry is changed before the save is tried. The save then fails on the folder, so the
    // error carries the OS error text while the change stays in memory.
    auto result = models::set_active_model("Big", manager);

    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("(os error"), std::string::npos) << result.error();
    EXPECT_EQ(registry().active_model, "Big");
}

TEST_F(ModelCommandsTest, DeleteActiveModelRemovesEntryFolderAndActivation)
{
    // A nested folder and a file, so the deletion must remove the model's folder recursively.
    fs::create_directories(models_dir() / "Small/sub");
    test_env::write_text(models_dir() / "Small/Small.bin", "weights");

    // Deleting the active model also clears the activation, and the result is saved.
    EXPECT_EQ(models::delete_model("Small", manager).value(), "Model Small successfully deleted");

    EXPECT_FALSE(fs::exists(models_dir() / "Small"));
    auto list = models::get_installed_models(manager);
    EXPECT_EQ(list.active_model, std::nullopt);
    ASSERT_EQ(list.models.size(), 1u);
    EXPECT_EQ(list.models[0].name, "Big");
    EXPECT_EQ(saved(), registry());
}

TEST_F(ModelCommandsTest, DeleteRemovesEveryEntryOfTheNameAndKeepsTheOthersInOrder)
{
    // A second entry with the same name, after Big and Odd.
    manager.lock()->installed_models.push_back(model("Small", 1));

    ASSERT_TRUE(models::delete_model("Small", manager));

    std::vector<std::string> names;
    for (const auto& entry : registry().installed_models)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Big", "Odd"}));
}

TEST_F(ModelCommandsTest, DeleteOfAnUnknownNameStillSucceedsAndSaves)
{
    auto before = registry();

    // An unknown name deletes nothing, yet it still reports success and writes the state file,
    // which then matches the registry from before.
    EXPECT_EQ(models::delete_model("Nothing", manager).value(), "Model Nothing successfully deleted");

    EXPECT_EQ(registry(), before);
    EXPECT_EQ(saved(), before);
}

TEST_F(ModelCommandsTest, DeleteRefusesNamesThatLeaveTheModelsFolder)
{
    fs::path outside = env.home() / ".local/share/lirra/keep";
    fs::create_directories(outside);
    const std::string rule = " (a name must not be empty, \".\" or \"..\", nor contain \"/\" or a NUL character)";
    // Each name would resolve to the models folder itself, its parent, a sibling, a nested path or
    // the root. All are refused before anything on disk or in the registry changes.
    for (const std::string name : {"", ".", "..", "../keep", "a/b", "/"}) {
        auto result = models::delete_model(name, manager);

        EXPECT_EQ(error_of(result), "Invalid model name: \"" + name + "\"" + rule);
    }
    // The system would read the name only up to the NUL: ".." here.
    EXPECT_EQ(error_of(models::delete_model(std::string("..\0", 3), manager)),
              "Invalid model name: \"..\\x00\"" + rule);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(models_dir()));
    EXPECT_EQ(registry().installed_models.size(), 3u);
    EXPECT_FALSE(fs::exists(state_file()));
}

} // namespace
