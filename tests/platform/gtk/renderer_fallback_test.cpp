/*
 * Checks needs_renderer_fallback against an optional user-set variable and a folder of device
 * nodes built in a temporary root. The fallback is wanted only when the user has set nothing and
 * no render node in the folder can be opened. Any value of the variable, even an empty one,
 * decides against the fallback.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/gtk/renderer_fallback.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

struct RendererCase {
    const char* name;
    std::optional<std::string> variable;
    // What the render-node folder holds: "file" a node that opens, "link" one
    // that does not (its target is missing); nothing when there is no folder.
    std::vector<std::pair<std::string, std::string>> nodes;
    // Whether needs_renderer_fallback must ask for the fallback.
    bool fallback;
};

void PrintTo(const RendererCase& c, std::ostream* out) { *out << c.name; }

class RendererFallback : public ::testing::TestWithParam<RendererCase> {};

TEST_P(RendererFallback, OnlyWhereNoRenderNodeOpensAndTheUserChoseNothing)
{
    test_env::TempEnvironment env;
    const fs::path dri = env.root() / "dri";
    // The folder is created only when the case lists nodes, so an empty list means there is no
    // folder at all.
    if (!GetParam().nodes.empty())
        fs::create_directories(dri);
    for (const auto& [name, kind] : GetParam().nodes) {
        // A dangling symbolic link stands for a node that exists but cannot be opened.
        if (kind == "file")
            test_env::write_text(dri / name, "");
        else
            fs::create_symlink(env.root() / "gone", dri / name);
    }
    // The folder is passed in, so the test does not depend on the machine's own devices.
    EXPECT_EQ(platform::needs_renderer_fallback(GetParam().variable, dri), GetParam().fallback);
}

// A card node alone does not count; only a render node that opens does. One opening render node is
// enough even beside one that fails. Once the variable is set, whatever its value, no fallback is
// chosen.
INSTANTIATE_TEST_SUITE_P(
    Machines, RendererFallback,
    ::testing::Values(
        RendererCase{"NoDriFolder", std::nullopt, {}, true},
        RendererCase{"OnlyACardNode", std::nullopt, {{"card0", "file"}}, true},
        RendererCase{"ARenderNodeThatDoesNotOpen", std::nullopt, {{"renderD128", "link"}}, true},
        RendererCase{"ARenderNode", std::nullopt, {{"card0", "file"}, {"renderD128", "file"}}, false},
        RendererCase{"OneOfTwoRenderNodesOpens", std::nullopt, {{"renderD128", "link"}, {"renderD129", "file"}}, false},
        RendererCase{"UserTurnedItOffWithARenderNode", "1", {{"renderD128", "file"}}, false},
        RendererCase{"UserKeptItOnWithoutARenderNode", "0", {}, false}, RendererCase{"UserSetItEmpty", "", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
