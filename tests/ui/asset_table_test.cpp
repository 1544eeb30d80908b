/*
 * Tests the compiled asset table and its lookup against the files in the fixture folder. It covers
 * how a request path is decoded and resolved along its fallback chain, which content type is
 * reported and the debug line logged for each miss. It also checks the sorted and shared entries,
 * the script hash, and the errors from empty or corrupt tables. Served bytes are compared with the
 * fixture file read from disk, so the table and the folder must match.
 */
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/utilities/debug_log.h"
#include "support/test_env.h"
#include "ui/assets.h"
#include "ui/embedded.h"

// The table compiled from tests/ui/fixture_dist by the same tool as the app's.
namespace {

namespace fs = std::filesystem;

const fs::path fixture = fs::path(LIRRA_SOURCE_DIR) / "tests/ui/fixture_dist";

struct LookupCase {
    std::string name;
    std::string request;
    std::string served;
    std::string content_type;
};

// Gives each case its name in failure messages; the lambda closing the instantiation uses the same
// names as test ids.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, ServesTheRightFileWithItsType)
{
    auto served = ui::serve_asset(ui::embedded_assets(), GetParam().request);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->path, GetParam().served);
    EXPECT_EQ(served->content_type, GetParam().content_type);
    // substr(1) drops the leading slash so the served path joins under fixture.
    EXPECT_EQ(served->bytes, test_env::read_text(fixture / GetParam().served.substr(1)));
}

// "/recorder/" loses one trailing slash, misses "/recorder" and "/recorder.html", then finds
// "/recorder/index.html". "/recorder//" keeps one slash and ends at the root index. "/gone.js" is
// served the index, but its expected type follows the requested extension. "%C3%A9" decodes as
// UTF-8 to é, while "/%ff%fe" and "/100%" fall back to the index.
INSTANTIATE_TEST_SUITE_P(
    Paths, AssetLookup,
    ::testing::Values(LookupCase{"root", "/", "/index.html", "text/html"},
                      LookupCase{"empty", "", "/index.html", "text/html"},
                      LookupCase{"index", "/index.html", "/index.html", "text/html"},
                      LookupCase{"route", "/recorder", "/recorder/index.html", "text/html"},
                      LookupCase{"route_with_slash", "/recorder/", "/recorder/index.html", "text/html"},
                      LookupCase{"only_one_slash_removed", "/recorder//", "/index.html", "text/html"},
                      LookupCase{"route_without_html_file", "/file", "/file/index.html", "text/html"},
                      LookupCase{"html_file", "/guide", "/guide.html", "text/html"},
                      LookupCase{"unknown", "/does/not/exist", "/index.html", "text/html"},
                      LookupCase{"unknown_script", "/gone.js", "/index.html", "text/javascript"},
                      LookupCase{"percent_encoded", "/with%20space/%C3%A9.txt", "/with space/é.txt", "text/plain"},
                      LookupCase{"encoded_slash", "/recorder%2Findex.html", "/recorder/index.html", "text/html"},
                      LookupCase{"invalid_utf8", "/%ff%fe", "/index.html", "text/html"},
                      LookupCase{"bare_percent", "/100%", "/index.html", "text/html"},
                      LookupCase{"image", "/logo.png", "/logo.png", "image/png"},
                      LookupCase{"module", "/assets/app.js", "/assets/app.js", "text/javascript"},
                      LookupCase{"style", "/assets/style.css", "/assets/style.css", "text/css"},
                      LookupCase{"json", "/assets/build.json", "/assets/build.json", "application/json"}),
    [](const auto& info) { return info.param.name; });

TEST(AssetTable, LogsEachMissWithTheNextNameTried)
{
    std::vector<std::string> logged;
    // The sink collects debug lines only until it is cleared again, which keeps later lookups from
    // writing into this vector after the test.
    platform::set_debug_sink([&](std::string_view line) { logged.emplace_back(line); });
    ui::resolve_asset(ui::embedded_assets(), "/recorder/");
    // A direct hit logs nothing, so this call adds no line.
    ui::resolve_asset(ui::embedded_assets(), "/index.html");
    ui::resolve_asset(ui::embedded_assets(), "/x");
    platform::set_debug_sink({});
    // "/x" walks the whole chain: itself, then ".html", then "/index.html", then the bare
    // "index.html".
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "asset `/recorder` not found; fallback to /recorder.html",
                          "asset `/recorder.html` not found; fallback to /recorder/index.html",
                          "asset `/x` not found; fallback to /x.html",
                          "asset `/x.html` not found; fallback to /x/index.html",
                          "asset `/x/index.html` not found; fallback to index.html",
                      }));
}

TEST(AssetTable, HoldsEveryFileSortedAndSharesEqualContent)
{
    const ui::AssetTable& table = ui::embedded_assets();
    std::vector<std::string> paths;
    for (const auto& entry : table.entries)
        paths.emplace_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/200.html", "/assets/app.js", "/assets/build.json", "/assets/style.css",
                                               "/file/index.html", "/guide.html", "/index.html", "/logo.png",
                                               "/recorder/index.html", "/with space/é.txt"}));
    // Equal data pointers show that /200.html and /index.html share one stored compressed blob;
    // guide.html has its own.
    EXPECT_EQ(table.find("/200.html")->brotli.data(), table.find("/index.html")->brotli.data());
    EXPECT_NE(table.find("/guide.html")->brotli.data(), table.find("/index.html")->brotli.data());
    // find matches stored paths only, and each of them begins with a slash.
    EXPECT_EQ(table.find("index.html"), nullptr);
}

TEST(AssetTable, CarriesOneContentSecurityHashPerScriptModule)
{
    std::string module = test_env::read_text(fixture / "assets/app.js");
    // The expected hash is recomputed with GLib: the SHA-256 of the module file, base64-encoded
    // and wrapped as a CSP source.
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(module.data()), module.size());
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string expected = "'sha256-" + std::string(base64) + "'";
    g_free(base64);

    const auto& hashes = ui::embedded_assets().script_hashes;
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0], expected);
    // 32 digest bytes become 44 base64 characters; adding "'sha256-" (8) and the closing quote (1)
    // gives 53.
    EXPECT_EQ(hashes[0].size(), 53u);
}

TEST(AssetTable, AnEmptyTableAnswersNothing)
{
    // A default table has no entries, so even the root finds nothing.
    ui::AssetTable empty;
    EXPECT_EQ(ui::resolve_asset(empty, "/"), nullptr);
    EXPECT_FALSE(ui::serve_asset(empty, "/"));
}

TEST(AssetTable, ACorruptEntryIsAnErrorNotAPartialFile)
{
    const ui::AssetEntry broken[] = {{"/index.html", "not brotli at all", 40}};
    ui::AssetTable table{broken, {}};
    // The failed decompression comes back as an error naming the entry, not as the bytes decoded
    // so far.
    auto served = ui::serve_asset(table, "/");
    ASSERT_FALSE(served);
    EXPECT_NE(served.error().find("/index.html"), std::string::npos) << served.error();
}

TEST(AssetTable, LookupPathRules)
{
    EXPECT_EQ(ui::lookup_path(""), "index.html");
    EXPECT_EQ(ui::lookup_path("/"), "index.html");
    EXPECT_EQ(ui::lookup_path("/a/"), "/a");
    EXPECT_EQ(ui::lookup_path("/a%2F"), "/a/");
    EXPECT_EQ(ui::lookup_path("/%41%62"), "/Ab");
    // An invalid escape is kept as written, while "%c3" alone is an incomplete UTF-8 sequence and
    // decodes to U+FFFD.
    EXPECT_EQ(ui::lookup_path("/%zz"), "/%zz");
    EXPECT_EQ(ui::lookup_path("/%c3"), "/\xEF\xBF\xBD");
}

} // namespace
