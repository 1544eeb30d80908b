// The per-user folders: XDG data and config homes, with their lirra folders.
#include <gtest/gtest.h>

#include "platform/files/folders.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Each case gives the two XDG variables, or leaves them unset, and the folders expected as a
// result.
struct FolderCase {
    const char* name;
    std::optional<std::string> data_home;   // XDG_DATA_HOME; "/…" is under the test's root
    std::optional<std::string> config_home; // XDG_CONFIG_HOME
    // Relative to the test's root. The defaults lie under its "home" folder.
    std::string lirra_data;                 // expected, under the test's root
    std::string settings;
};

// Makes gtest name a failing case by its name instead of dumping its fields.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class Folders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(Folders, FollowTheXdgBaseDirectories)
{
    const FolderCase& c = GetParam();
    test_env::TempEnvironment env;
    // An unset value leaves the variable untouched. A value starting with "/" is moved under the
    // test's root, and any other value, the empty one included, is set as written.
    auto set = [&](const char* variable, const std::optional<std::string>& value) {
        if (value)
            ::setenv(variable, value->starts_with("/") ? (env.root().string() + *value).c_str() : value->c_str(), 1);
    };
    set("XDG_DATA_HOME", c.data_home);
    set("XDG_CONFIG_HOME", c.config_home);

    // The lirra folder is the data home with "lirra" added.
    EXPECT_EQ(platform::lirra_data_dir(), env.root() / c.lirra_data);
    EXPECT_EQ(platform::settings_dir(), env.root() / c.settings);
    // The settings never share the folder of the models' own config.json.
    EXPECT_NE(platform::lirra_data_dir(), platform::settings_dir());
}

// An empty or relative XDG value counts as unset, and the folder falls back to the default under
// the home.
INSTANTIATE_TEST_SUITE_P(Cases, Folders,
                         ::testing::Values(FolderCase{"Defaults", std::nullopt, std::nullopt, "home/.local/share/lirra",
                                                      "home/.config/lirra"},
                                           FolderCase{"BothSet", "/data", "/config", "data/lirra", "config/lirra"},
                                           FolderCase{"EmptyIsUnset", "", "", "home/.local/share/lirra",
                                                      "home/.config/lirra"},
                                           FolderCase{"RelativeIsIgnored", "data", "config", "home/.local/share/lirra",
                                                      "home/.config/lirra"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a home, the lirra data folder exists only when XDG_DATA_HOME names an absolute folder.
TEST(FoldersWithoutHome, OnlyTheXdgVariableNamesTheLirraFolder)
{
    test_env::TempEnvironment env;
    // No home and no variable: there is no folder to give.
    EXPECT_FALSE(platform::lirra_data_dir(std::nullopt));
    ::setenv("XDG_DATA_HOME", (env.root() / "data").c_str(), 1);
    EXPECT_EQ(platform::lirra_data_dir(std::nullopt), env.root() / "data/lirra");
}

} // namespace
