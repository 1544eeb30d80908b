/*
 * Table-driven tests of the macOS helpers that find the app bundle enclosing an executable, derive
 * the application and login-item names, match launch agent file names and build the script text
 * that deletes login items. Parameterized suites print each case as its quoted input and name it
 * through test_env::case_name.
 */
#include <gtest/gtest.h>

#include "platform/macos/app_bundle.h"
#include "platform/macos/launch_agent.h"
#include "platform/macos/login_items.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::macos;

// One lookup: the executable path, the bundle expected for it or nullopt, and the application name
// expected from that result.
struct BundleCase {
    const char* executable;
    std::optional<fs::path> bundle;
    std::string name;
};

// Failure messages show the case as its quoted path.
std::ostream& operator<<(std::ostream& out, const BundleCase& c) { return out << '"' << c.executable << '"'; }

class AppBundleLookup : public ::testing::TestWithParam<BundleCase> {};

TEST_P(AppBundleLookup, FindsTheNearestBundleAndItsName)
{
    const BundleCase& c = GetParam();
    // The name is derived from the actual lookup result, so a wrong bundle also shows up as a
    // wrong name.
    auto bundle = find_app_bundle(c.executable);
    EXPECT_EQ(bundle, c.bundle);
    EXPECT_EQ(application_name(bundle), c.name);
}

// The innermost .app wins over an outer one, a path that is itself a bundle counts, and a relative
// path stays relative; ".APP" and ".app.old" are not bundles, and with no bundle the default name
// is expected.
INSTANTIATE_TEST_SUITE_P(Paths, AppBundleLookup,
                         ::testing::Values(BundleCase{"/Applications/Lirra.app/Contents/MacOS/lirra",
                                                      fs::path("/Applications/Lirra.app"), "Lirra"},
                                           BundleCase{"/x/Outer.app/Contents/Inner.app/Contents/MacOS/lirra",
                                                      fs::path("/x/Outer.app/Contents/Inner.app"), "Inner"},
                                           BundleCase{"/x/tool.app", fs::path("/x/tool.app"), "tool"},
                                           BundleCase{"Lirra.app/Contents/MacOS/lirra", fs::path("Lirra.app"), "Lirra"},
                                           BundleCase{"/x/Lirra.apple.app/Contents/MacOS/lirra",
                                                      fs::path("/x/Lirra.apple.app"), "Lirrale"},
                                           BundleCase{"/x/Lirra.APP/Contents/MacOS/lirra", std::nullopt, "Lirra"},
                                           BundleCase{"/x/Lirra.app.old/Contents/MacOS/lirra", std::nullopt, "Lirra"},
                                           BundleCase{"/usr/local/bin/lirra", std::nullopt, "Lirra"},
                                           BundleCase{"lirra", std::nullopt, "Lirra"}),
                         [](const auto& info) { return test_env::case_name(info.param.executable); });

// An application name and the login-item name expected for it.
struct ItemsNameCase {
    const char* application;
    const char* items_name;
};

std::ostream& operator<<(std::ostream& out, const ItemsNameCase& c) { return out << '"' << c.application << '"'; }

class OwnItemsName : public ::testing::TestWithParam<ItemsNameCase> {};

TEST_P(OwnItemsName, KeepsOnlyNamesThatNameTheProduct)
{
    EXPECT_EQ(own_items_name(GetParam().application), GetParam().items_name);
}

// Names that contain the product name in any case are kept as given; any other name, including
// short and empty ones, gives the default name.
INSTANTIATE_TEST_SUITE_P(Names, OwnItemsName,
                         ::testing::Values(ItemsNameCase{"Lirra", "Lirra"}, ItemsNameCase{"Lirra Beta", "Lirra Beta"},
                                           ItemsNameCase{"LIRRA", "LIRRA"}, ItemsNameCase{"MyLirraCopy", "MyLirraCopy"},
                                           ItemsNameCase{"Mail", "Lirra"}, ItemsNameCase{"Li", "Lirra"},
                                           ItemsNameCase{"a", "Lirra"}, ItemsNameCase{"", "Lirra"}),
                         [](const auto& info) { return test_env::case_name(info.param.application); });

// Matching is a case-sensitive search for the lowercased items name, so an all-caps file name and
// a capitalized bare name do not match.
TEST(LaunchAgentMatching, ComparesFileNamesWithoutChangingTheirCase)
{
    EXPECT_TRUE(is_own_launch_agent("com.lirra.startup.plist", "Lirra"));
    EXPECT_TRUE(is_own_launch_agent("old-lirra.plist", "Lirra"));
    EXPECT_TRUE(is_own_launch_agent("com.lirra beta.plist", "Lirra Beta"));
    EXPECT_FALSE(is_own_launch_agent("COM.LIRRA.STARTUP.plist", "Lirra"));
    EXPECT_FALSE(is_own_launch_agent("Lirra.plist", "Lirra"));
    // Since "Mail" becomes the default name, a foreign agent file is not taken as ours.
    EXPECT_FALSE(is_own_launch_agent("com.apple.mail.plist", own_items_name("Mail")));
}

// Backslashes and double quotes in the name are escaped, so a name holding a quote stays one
// string literal instead of adding a condition to the whose clause.
TEST(LoginItemRemoval, EscapesTheNameInsideTheScriptString)
{
    EXPECT_EQ(login_item_removal_script("Lirra"),
              "tell application \"System Events\" to delete (every login item whose name contains \"Lirra\")");
    EXPECT_EQ(
        login_item_removal_script(R"(Lirra "Pro" \ 2)"),
        R"(tell application "System Events" to delete (every login item whose name contains "Lirra \"Pro\" \\ 2"))");
    EXPECT_EQ(
        login_item_removal_script(R"(Lirra" or name contains ")"),
        R"(tell application "System Events" to delete (every login item whose name contains "Lirra\" or name contains \""))");
}

} // namespace
