// The model commands as the front end reaches them, through the test host.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/sha1.h"
#include "support/test_env.h"
#include "support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model_tests::TestHttpServer;
using test_env::HostClient;
using test_env::Json;

// The host's success answer, in the form {"ok": value}.
Json ok(const Json& value) { return Json{{"ok", value}}; }
// The host's error answer.
Json err(const std::string& text) { return Json{{"err", text}}; }
// The answer without its id.
Json result_of(Json answer)
{
    // Every answer carries the request's id; removing it lets the tests compare answers with ok()
    // and err() directly.
    answer.erase("id");
    return answer;
}

class ModelHostTest : public ::testing::Test {
protected:
    fs::path models_dir() const { return env.home() / ".local/share/lirra/models"; }
    // Lays out models/NAME/NAME.bin with size bytes, the form the host lists as an installed
    // model.
    void install(const std::string& name, std::size_t size) const
    {
        fs::create_directories(models_dir() / name);
        test_env::write_text(models_dir() / name / (name + ".bin"), std::string(size, 'w'));
    }
    // Download tests pass 20 s instead of the 30 s default.
    Json call(HostClient& host, const std::string& command, const Json& args = Json::object(),
              std::chrono::milliseconds timeout = 30s)
    {
        return result_of(host.call(command, args, timeout));
    }

    test_env::TempEnvironment env;
};

// "--model-file-check NAME:SIZE:SHA1" for a repository whose file for `name` is `body`.
std::vector<std::string> file_check(const std::string& name, const std::string& body)
{
    // SIZE is the byte count in decimal and SHA1 the hex digest of body. For example, a body of 1
    // << 20 bytes gives "Medium:1048576:" followed by 40 hex digits.
    platform::Sha1 digest;
    digest.update(body);
    return {"--model-file-check", name + ":" + std::to_string(body.size()) + ":" + digest.hex_digest()};
}

// Appends the second flag list to a copy of the first.
std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(ModelHostTest, CatalogueAndInstalledModels)
{
    // 3145729 bytes is listed as "3MB", so the extra byte does not show.
    install("Mine", (3 << 20) + 1);
    HostClient host(env);

    Json catalogue = Json::parse(R"([
        {"name":"Small","provider":"Whisper","speed":8,"accuracy":7,"size":"500MB","is_installed":false,"is_active":false,"logo":"whisper.webp"},
        {"name":"Medium","provider":"Whisper","speed":6,"accuracy":9,"size":"1.5GB","is_installed":false,"is_active":false,"logo":"whisper.webp"},
        {"name":"Large","provider":"Whisper","speed":4,"accuracy":10,"size":"3GB","is_installed":false,"is_active":false,"logo":"whisper.webp"}])");
    EXPECT_EQ(call(host, "get_available_models"), ok(catalogue));
    // With no saved state, the only installed model is reported as active.
    EXPECT_EQ(call(host, "get_installed_models"), ok(Json::parse(R"({"models":[
        {"name":"Mine","provider":"Whisper","speed":8,"accuracy":7,"size":"3MB","is_installed":true,"is_active":true,"logo":"whisper.png"}],
        "active_model":"Mine"})")));
    // No download has run, so both answers are null.
    EXPECT_EQ(call(host, "get_download_progress"), ok(nullptr));
    EXPECT_EQ(call(host, "get_downloading_model"), ok(nullptr));
}

TEST_F(ModelHostTest, ActivationToggleAndDeletion)
{
    install("Mine", 10);
    HostClient host(env);

    // Mine starts out active, so the first toggle deactivates it.
    EXPECT_EQ(call(host, "set_active_model", {{"modelName", "Mine"}}), ok("Model Mine deactivated"));
    EXPECT_EQ(call(host, "set_active_model", {{"modelName", "Mine"}}), ok("Model Mine activated"));
    EXPECT_EQ(call(host, "set_active_model", {{"modelName", "Other"}}), err("Model Other not found"));
    EXPECT_EQ(call(host, "delete_model", {{"modelName", ".."}}),
              err("Invalid model name: \"..\" (a name must not be empty, \".\" or \"..\", nor contain \"/\" or a NUL "
                  "character)"));
    EXPECT_EQ(call(host, "delete_model", {{"modelName", "Mine"}}), ok("Model Mine successfully deleted"));
    EXPECT_EQ(call(host, "get_installed_models"), ok({{"models", Json::array()}, {"active_model", nullptr}}));
    EXPECT_FALSE(fs::exists(models_dir() / "Mine"));
    // A missing key is refused by the host's argument parsing, which names both the key and the
    // command.
    EXPECT_EQ(call(host, "delete_model", Json::object()), err("invalid args `modelName` for command `delete_model`: "
                                                              "command delete_model missing required key modelName"));
}

TEST_F(ModelHostTest, DownloadFromTheRepositoryGivenToTheHost)
{
    TestHttpServer server;
    server.routes().Get("/repo/resolve/main/ggml-medium.bin", [](const httplib::Request&, httplib::Response& response) {
        // The host maps "Medium" to <repository>/resolve/main/ggml-medium.bin. The file check
        // gives the size and digest of exactly these bytes.
        response.set_content(model_tests::model_bytes(1 << 20), "application/octet-stream");
    });
    server.start();
    HostClient host(env, std::vector<std::string>{"--model-repository", server.base_url() + "/repo"}
                             + file_check("Medium", model_tests::model_bytes(1 << 20)));

    EXPECT_EQ(call(host, "download_model", {{"modelName", "Medium"}}), ok("Modèle Medium téléchargé avec succès"));
    EXPECT_EQ(call(host, "get_download_progress"), ok(nullptr));
    // 1 << 20 bytes is listed as "1MB".
    EXPECT_EQ(call(host, "get_installed_models")["ok"]["models"][0]["size"], "1MB");
    // Download names are matched case-sensitively against the catalogue.
    EXPECT_EQ(call(host, "download_model", {{"modelName", "medium"}}), err("Modèle inconnu: medium"));
    // A non-string modelName is refused as invalid args; only the start of the message is checked.
    EXPECT_EQ(call(host, "download_model", {{"modelName", 3}})
                  .at("err")
                  .get<std::string>()
                  .rfind("invalid args `modelName` for command `download_model`: ", 0),
              0u);
    // The host is closed and waited for first, so its standard output is complete before it is
    // searched.
    host.close_and_wait();
    fs::path target = models_dir() / "Medium/Medium.bin";
    EXPECT_NE(host.stdout_text().find("Téléchargement du modèle: Medium\nDownloading from " + server.base_url()
                                      + "/repo/resolve/main/ggml-medium.bin to " + target.string() + "\n"),
              std::string::npos)
        << host.stdout_text();
}

TEST_F(ModelHostTest, DownloadTimeLimitsGivenToTheHost)
{
    // The gate holds both handlers until both calls have returned, so the server never answers in
    // time. Opening it afterwards lets the handler threads finish.
    model_tests::Gate release;
    TestHttpServer server;
    // Small: a head that does not come; Medium: a body that stops after 5 bytes.
    server.routes().Get("/resolve/main/ggml-small.bin", [&](const httplib::Request&, httplib::Response& response) {
        release.wait();
        response.set_content("late", "application/octet-stream");
    });
    server.routes().Get("/resolve/main/ggml-medium.bin", [&](const httplib::Request&, httplib::Response& response) {
        // The response declares 64 bytes but sends only 5 before it waits.
        response.set_content_provider(64, "application/octet-stream",
                                      [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          const std::string body = model_tests::model_bytes(64);
                                          sink.write(body.data(), 5);
                                          release.wait();
                                          sink.write(body.data() + 5, 59);
                                          return true;
                                      });
    });
    server.start();
    HostClient host(env, std::vector<std::string>{"--model-repository", server.base_url(), "--download-timeout", "0.5",
                                                  "--download-stall-timeout", "0.5"}
                             + file_check("Medium", model_tests::model_bytes(64)));

    // Small's handler waits before sending any response, so this call tests the limit on the
    // response head.
    Json no_head = call(host, "download_model", {{"modelName", "Small"}}, 20s);
    // Medium's body stops after 5 bytes, so this call tests the stall limit instead.
    Json stalled = call(host, "download_model", {{"modelName", "Medium"}}, 20s);
    release.open();

    // The two time limits report different messages and prefixes.
    EXPECT_EQ(no_head, err("Download error: timed out: no response within 0.5 s"));
    EXPECT_EQ(stalled, err("Erreur lors du téléchargement: timed out: no data received for 0.5 s"));
    EXPECT_EQ(call(host, "get_downloading_model"), ok(nullptr));
    // Neither failed download leaves an installed model behind.
    EXPECT_EQ(call(host, "get_installed_models")["ok"]["models"], Json::array());
}

TEST_F(ModelHostTest, FlagsOfTheHostRefuseMalformedValues)
{
    // In order: a timeout that is not a number, a check with no digest, a size that is not a
    // number, an empty name, a 39-character digest and a digest in upper case.
    for (const std::vector<std::string>& flags :
         std::vector<std::vector<std::string>>{{"--download-stall-timeout", "soon"},
                                               {"--model-file-check", "Small:10"},
                                               {"--model-file-check", "Small:ten:" + std::string(40, 'a')},
                                               {"--model-file-check", ":10:" + std::string(40, 'a')},
                                               {"--model-file-check", "Small:10:" + std::string(39, 'a')},
                                               {"--model-file-check", "Small:10:" + std::string(40, 'A')}}) {
        HostClient host(env, flags);
        // Each malformed flag makes the host exit with status 2 and name the flag and its value on
        // standard error.
        EXPECT_EQ(host.close_and_wait(), 2) << flags[1];
        EXPECT_NE(host.stderr_text().find("invalid " + flags[0] + ": " + flags[1]), std::string::npos)
            << host.stderr_text();
    }
}

} // namespace
