// Downloads that succeed, the percentage and the download lock.
#include <atomic>

#include "download_fixture.h"
#include "models/catalogue.h"

namespace {

using namespace model_tests;

// Rounds half up: 4/1000 gives 0 and 5/1000 gives 1, while 1/3 and 2/3 give 33 and 67. Overshoot
// goes past 100 up to 255: 2544/1000 gives 254 and 2545/1000 gives 255, and any larger ratio stays
// at 255. A zero announced length gives 0, not a division by zero.
TEST(DownloadPercentage, RoundsHalvesUpAndCaps)
{
    struct Case {
        std::uint64_t received, announced;
        std::uint8_t percent;
    };
    for (auto [received, announced, percent] : std::vector<Case>{{0, 1000, 0},
                                                                 {4, 1000, 0},
                                                                 {5, 1000, 1},
                                                                 {1, 3, 33},
                                                                 {2, 3, 67},
                                                                 {1000, 1000, 100},
                                                                 {2544, 1000, 254},
                                                                 {2545, 1000, 255},
                                                                 {1'000'000, 1000, 255},
                                                                 {0, 0, 0}}) {
        EXPECT_EQ(models::download_percentage(received, announced), percent) << received << "/" << announced;
    }
}

// Names must match exactly, so a lower-case name or one with a trailing space has no source. Every
// entry in the available list must have one.
TEST(ModelSources, MapTheThreeCatalogueNamesExactlyToThePublishedFiles)
{
    struct Case {
        const char* name;
        const char* file;
        std::uint64_t size;
        const char* sha1;
    };
    for (auto [name, file, size, sha1] :
         std::vector<Case>{{"Small", "ggml-small.bin", 487601967, "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
                           {"Medium", "ggml-medium.bin", 1533763059, "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
                           {"Large", "ggml-large-v1.bin", 3094623691, "b1caaf735c4cc1429223d5a74f0f4d0b9b59a299"}}) {
        auto source = models::model_source(name);
        ASSERT_TRUE(source) << name;
        EXPECT_EQ(source->file, file);
        EXPECT_EQ(source->size, size) << name;
        EXPECT_EQ(source->sha1, sha1) << name;
    }
    EXPECT_FALSE(models::model_source("small"));
    EXPECT_FALSE(models::model_source("Small "));
    for (const auto& entry : models::get_available_models())
        EXPECT_TRUE(models::model_source(entry.name)) << entry.name;
}

TEST_F(DownloadTest, PiecesUpdateThePercentageThenTheModelIsRegistered)
{
    std::string body = model_bytes(1000);
    // Sends 5 of 1000 bytes and holds the rest until next_piece opens, so the percentage and the
    // lock can be seen mid-transfer.
    server.routes().Get(small_file, pieces_handler(body, {5, 995}, {&next_piece}));
    start();
    publish("Small", body);
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);

    auto running = download_in_background("Small");
    // reaches polls every 2 ms for up to 10 s; 5/1000 is 0.5 %, which rounds up to 1.
    EXPECT_TRUE(reaches(1)) << "0.5 % rounds up to 1";
    EXPECT_EQ(models::get_downloading_model(manager), "Small");
    next_piece.open();
    auto result = running.get();

    EXPECT_EQ(text_of(result), "Modèle Small téléchargé avec succès");
    EXPECT_EQ(*progress.lock(), 100);
    // The progress value stays at 100, but nothing is reported once no download is running.
    EXPECT_EQ(reported(), std::nullopt);
    EXPECT_EQ(test_env::read_text(small_target()), body);
    // The models folder, Small alone at size 0 MiB since 1000 bytes are under one mebibyte, Small
    // made active, and no fourth value.
    LocalModelManager expected{
        models_dir().string(), {{"Small", small_target().string(), "bin", 0, {}, {}}}, "Small", std::nullopt};
    EXPECT_EQ(registry(), expected);
    EXPECT_EQ(saved(), expected);
    EXPECT_EQ(out.finish(), "Téléchargement du modèle: Small\nDownloading from " + server.base_url() + small_file
                                + " to " + small_target().string() + "\n");
}

TEST_F(DownloadTest, SizeIsCountedInWholeMebibytes)
{
    // (2 << 20) + 100 is 2 MiB plus 100 bytes; the expected size of 2 shows the size is truncated,
    // not rounded up.
    std::string body = model_bytes((2 << 20) + 100);
    server.routes().Get(small_file, pieces_handler(body, {body.size()}));
    start();
    publish("Small", body);

    ASSERT_TRUE(download("Small"));

    EXPECT_EQ(registry().installed_models.at(0).size_mb, 2u);
}

TEST_F(DownloadTest, TenRedirectsAreFollowedAndElevenRefused)
{
    // The number in the path counts the hops left; each request redirects to that number minus one
    // until 0 serves the body. /hops/10 therefore takes ten redirects and /hops/11 takes eleven.
    server.routes().Get(R"(/hops/(\d+)(/resolve/main/ggml-[a-z]+\.bin))", [](const httplib::Request& request,
                                                                             httplib::Response& response) {
        int left = std::stoi(request.matches[1]);
        if (left == 0)
            response.set_content(model_bytes(64), "application/octet-stream");
        else
            response.set_redirect("/hops/" + std::to_string(left - 1) + request.matches[2].str(), 302);
    });
    start();
    publish("Small", model_bytes(64));
    auto base = server.base_url();

    models::set_model_repository(base + "/hops/10");
    auto followed = download("Small");
    EXPECT_EQ(text_of(followed), "Modèle Small téléchargé avec succès");
    EXPECT_EQ(test_env::read_text(small_target()), model_bytes(64));

    models::set_model_repository(base + "/hops/11");
    // Medium is used so that the refused download leaves the installed Small entry alone, which
    // the count of one confirms.
    auto refused = download("Medium");
    EXPECT_TRUE(error_of(refused).starts_with("Download error: ")) << error_of(refused);
    EXPECT_NE(error_of(refused).find("redirect"), std::string::npos) << error_of(refused);
    EXPECT_EQ(registry().installed_models.size(), 1u);
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
}

TEST_F(DownloadTest, SecondDownloadIsRefusedAndResetsThePercentage)
{
    // Sends 500 of 1000 bytes and then waits, so the first download sits at 50 % while the second
    // is tried.
    server.routes().Get(small_file, pieces_handler(model_bytes(1000), {500, 500}, {&next_piece}));
    start();
    publish("Small", model_bytes(1000));

    auto running = download_in_background("Small");
    ASSERT_TRUE(reaches(50));
    auto refused = download("Medium");
    EXPECT_EQ(error_of(refused), "Un autre modèle est déjà en cours de téléchargement: Small");
    // The refused request resets the shared percentage to 0 while the first download keeps the
    // lock.
    EXPECT_EQ(reported(), 0);
    EXPECT_EQ(models::get_downloading_model(manager), "Small");
    next_piece.open();

    EXPECT_EQ(text_of(running.get()), "Modèle Small téléchargé avec succès");
    EXPECT_EQ(*progress.lock(), 100);
    // The refused download must create no folder for Medium.
    EXPECT_FALSE(fs::exists(models_dir() / "Medium"));
}

TEST_F(DownloadTest, UnknownNameCreatesNothingAndReleasesTheLock)
{
    server.routes().Get(small_file, pieces_handler(model_bytes(64), {64}));
    start();
    publish("Small", model_bytes(64));

    // Lookups are case-sensitive: "small" is unknown even though "Small" exists.
    EXPECT_EQ(error_of(download("small")), "Modèle inconnu: small");
    EXPECT_EQ(error_of(download("Tiny")), "Modèle inconnu: Tiny");
    EXPECT_FALSE(fs::exists(models_dir() / "small"));
    EXPECT_FALSE(fs::exists(models_dir() / "Tiny"));
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);

    // Shows that the lock was released after the refusals, since a valid download still goes
    // through.
    EXPECT_TRUE(download("Small"));
}

TEST_F(DownloadTest, RedownloadReplacesTheEntryInPlaceAndKeepsTheActiveModel)
{
    const std::string new_weights = model_bytes(100);
    server.routes().Get(small_file, pieces_handler(new_weights, {new_weights.size()}));
    start();
    publish("Small", new_weights);
    fs::create_directories(small_target().parent_path());
    test_env::write_text(small_target(), "old weights");
    {
        auto registry = manager.lock();
        // The old Small entry has a different path, a size of 9 and a vocabulary file; all of them
        // must be replaced.
        registry->installed_models = {{"First", "/f/First.bin", "bin", 1, {}, {}},
                                      {"Small", "/old/Small.bin", "bin", 9, "/old/v.vocab", {}},
                                      {"Last", "/l/Last.bin", "bin", 2, {}, {}}};
        registry->active_model = "First";
    }

    auto result = download("Small");

    ASSERT_TRUE(result) << result.error();
    LocalModelManager after = registry();
    ASSERT_EQ(after.installed_models.size(), 3u);
    // Replaced at the same index with the new path and size 0, and with the old vocabulary
    // dropped.
    EXPECT_EQ(after.installed_models[1], (LocalModel{"Small", small_target().string(), "bin", 0, {}, {}}));
    EXPECT_EQ(after.installed_models[0].name, "First");
    EXPECT_EQ(after.installed_models[2].name, "Last");
    // Re-downloading a model other than the active one must not change which model is active.
    EXPECT_EQ(after.active_model, "First");
    EXPECT_EQ(test_env::read_text(small_target()), new_weights);
}

TEST_F(DownloadTest, SaveFailureStillRegistersTheModel)
{
    server.routes().Get(small_file, pieces_handler(model_bytes(64), {64}));
    start();
    publish("Small", model_bytes(64));
    fs::path state_file = env.home() / ".local/share/lirra/config.json";
    fs::remove(state_file);
    // A folder at the state file's path makes saving fail while the download itself succeeds.
    fs::create_directories(state_file); // a folder where the file belongs

    auto result = download("Small");

    ASSERT_TRUE(result);
    // A failed save still counts as a success, with a warning in the text; the model stays
    // registered and active in memory.
    EXPECT_TRUE(result->starts_with("Modèle téléchargé mais erreur lors de la sauvegarde de la configuration: "))
        << *result;
    EXPECT_EQ(registry().installed_models.size(), 1u);
    EXPECT_EQ(registry().active_model, "Small");
}

TEST_F(DownloadTest, DownloadIntoAnEmptyRegistryActivatesTheModel)
{
    server.routes().Get(small_file, pieces_handler(model_bytes(64), {64}));
    start();
    publish("Small", model_bytes(64));

    ASSERT_TRUE(download("Small"));

    auto list = models::get_installed_models(manager);
    ASSERT_EQ(list.models.size(), 1u);
    // The first model downloaded into an empty registry becomes the active one.
    EXPECT_TRUE(list.models[0].is_active);
    EXPECT_EQ(list.active_model, "Small");
}

class HttpsDownloadTest : public DownloadTest {
protected:
    // A TLS server alongside the fixture's plain one, which the redirect test uses as its http
    // target.
    HttpsDownloadTest() : tls_server(TestHttpServer::Tls::On) {}
    TestHttpServer tls_server;
};

TEST_F(HttpsDownloadTest, TrustedCertificateDownloadsAndAnUntrustedOneIsRefused)
{
    tls_server.routes().Get(small_file, pieces_handler(model_bytes(3000), {1000, 2000}));
    tls_server.start();
    models::set_model_repository(tls_server.base_url());
    publish("Small", model_bytes(3000));

    // Before any CA file is set, the test certificate is not trusted and the download fails on the
    // certificate.
    auto untrusted = download("Small");
    EXPECT_TRUE(error_of(untrusted).starts_with("Download error: ")) << error_of(untrusted);
    EXPECT_NE(error_of(untrusted).find("certificate"), std::string::npos) << error_of(untrusted);
    EXPECT_TRUE(registry().installed_models.empty());

    // Trusting the test CA lets the same download succeed, with its body sent in 1000- and
    // 2000-byte pieces.
    models::set_download_ca_file(model_tests::TestCertificates::shared().ca_file);
    auto trusted = download("Small");
    EXPECT_EQ(text_of(trusted), "Modèle Small téléchargé avec succès");
    EXPECT_EQ(test_env::read_text(small_target()), model_bytes(3000));
}

TEST_F(HttpsDownloadTest, RedirectsFromHttpsStayOnHttps)
{
    std::atomic<int> plain_requests{0};
    // Counts plain http requests, to prove that a downgrade is refused before the plain address is
    // ever contacted.
    server.routes().Get(small_file, [&](const httplib::Request&, httplib::Response& response) {
        ++plain_requests;
        response.set_content(model_bytes(64), "application/octet-stream");
    });
    server.start();
    const std::string plain = server.base_url();
    tls_server.routes().Get(small_file, pieces_handler(model_bytes(64), {64}));
    tls_server.routes().Get(
        std::string("/to-plain") + small_file,
        [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain + small_file, 302); });
    tls_server.routes().Get(std::string("/to-tls") + small_file,
                            [&](const httplib::Request&, httplib::Response& response) {
                                response.set_redirect(tls_server.base_url() + small_file, 302);
                            });
    tls_server.start();
    models::set_download_ca_file(model_tests::TestCertificates::shared().ca_file);
    publish("Small", model_bytes(64));
    auto before = registry();

    // The https-to-http redirect must be refused; the https-to-https redirect at 1057 must be
    // followed.
    models::set_model_repository(tls_server.base_url() + "/to-plain");
    auto downgraded = download("Small");
    EXPECT_EQ(error_of(downgraded),
              "Download error: a redirect from https to another protocol was refused (" + plain + small_file + ")");
    EXPECT_EQ(plain_requests, 0) << "the plain address is never asked";
    expect_nothing_registered(before);
    EXPECT_FALSE(fs::exists(small_target()));

    models::set_model_repository(tls_server.base_url() + "/to-tls");
    EXPECT_EQ(text_of(download("Small")), "Modèle Small téléchargé avec succès");
    EXPECT_EQ(test_env::read_text(small_target()), model_bytes(64));
}

} // namespace
