// Downloads that fail: each leaves nothing registered and the lock released.
#include <csignal>
#include <sys/resource.h>

#include "download_fixture.h"

namespace {

using namespace model_tests;

TEST_F(DownloadTest, BodyWithoutAnnouncedLengthIsRefused)
{
    server.routes().Get(small_file, [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            sink.write("abc", 3);
            sink.done();
            return true;
        });
    });
    start();
    auto before = registry();

    auto result = download("Small");

    EXPECT_EQ(error_of(result), "Unable to retrieve file size");
    expect_nothing_registered(before);
    EXPECT_FALSE(fs::exists(small_target()));
}

TEST_F(DownloadTest, ErrorStatusIsAFailureNotAModel)
{
    server.routes().Get(small_file, [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("Entry not found", "text/plain");
    });
    start();
    auto before = registry();

    auto result = download("Small");

    EXPECT_EQ(error_of(result), "Download error: HTTP status 404 Not Found");
    expect_nothing_registered(before);
    EXPECT_FALSE(fs::exists(small_target()));
}

TEST_F(DownloadTest, ConnectionRefusedIsADownloadError)
{
    models::set_model_repository("http://127.0.0.1:" + std::to_string(model_tests::closed_port()));
    auto before = registry();

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Download error: ")) << error_of(result);
    expect_nothing_registered(before);
}

TEST_F(DownloadTest, TruncatedBodyIsAFailureAndKeepsTheWorkingModel)
{
    // A working model, then a re-download whose body is cut short.
    server.routes().Get(small_file, [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "application/octet-stream",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          std::string partial = model_bytes(70);
                                          sink.write(partial.data(), partial.size());
                                          return false; // closes the connection
                                      });
    });
    start();
    fs::create_directories(small_target().parent_path());
    test_env::write_text(small_target(), "working weights");
    manager.lock()->installed_models.push_back({"Small", small_target().string(), "bin", 0, {}, {}});
    auto before = registry();

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Erreur lors du téléchargement: ")) << error_of(result);
    expect_nothing_registered(before);
    EXPECT_EQ(test_env::read_text(small_target()), "working weights");
}

TEST_F(DownloadTest, TimeLimitCoversTheBody)
{
    models::set_download_timeout(500ms);
    std::string body = model_bytes(1000);
    server.routes().Get(small_file, pieces_handler(body, {5, 995}, {&release}));
    start();
    auto before = registry();
    auto started = std::chrono::steady_clock::now();

    auto result = download("Small");

    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(error_of(result).starts_with("Erreur lors du téléchargement: ")) << error_of(result);
    EXPECT_NE(error_of(result).find("timed out"), std::string::npos) << error_of(result);
    expect_nothing_registered(before);
}

TEST_F(DownloadTest, TimeLimitBeforeTheHeadIsADownloadError)
{
    models::set_download_timeout(500ms);
    server.routes().Get(small_file, [this](const httplib::Request&, httplib::Response& response) {
        release.wait();
        response.set_content("late", "application/octet-stream");
    });
    start();

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Download error: ")) << error_of(result);
    EXPECT_NE(error_of(result).find("timed out"), std::string::npos) << error_of(result);
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
}

TEST_F(DownloadTest, FolderThatCannotBeCreatedIsReported)
{
    server.routes().Get(small_file, pieces_handler("abc", {3}));
    start();
    test_env::write_text(models_dir() / "Small", "a file where the folder belongs");

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Erreur lors de la création du répertoire: ")) << error_of(result);
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
}

TEST_F(DownloadTest, FileThatCannotBeCreatedIsReported)
{
    server.routes().Get(small_file, pieces_handler("abc", {3}));
    start();
    fs::create_directories(models_dir() / "Small/Small.bin.part"); // a folder where the file belongs

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Erreur lors de la création du fichier: ")) << error_of(result);
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
    EXPECT_TRUE(registry().installed_models.empty());
}

TEST_F(DownloadTest, WriteFailureIsReportedAndThePartFileRemoved)
{
    server.routes().Get(small_file, pieces_handler(model_bytes(4096), {4096}));
    start();
    // Files of this process may not grow past 100 bytes for the duration.
    rlimit saved_limit{};
    ::getrlimit(RLIMIT_FSIZE, &saved_limit);
    auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small_limit = saved_limit;
    small_limit.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small_limit);

    auto result = download("Small");

    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_TRUE(error_of(result).starts_with("Erreur lors de l'écriture dans le fichier: ")) << error_of(result);
    EXPECT_FALSE(fs::exists(models_dir() / "Small/Small.bin.part"));
    EXPECT_FALSE(fs::exists(small_target()));
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
}

// Bodies served with status 200 and their length that are no whisper model.
struct NonModelBody {
    const char* name;
    std::string body;
    std::string reason;
};

void PrintTo(const NonModelBody& c, std::ostream* os)
{
    *os << c.name;
}

class NonModelBodyTest : public DownloadTest, public ::testing::WithParamInterface<NonModelBody> {};

TEST_P(NonModelBodyTest, IsNotInstalledAndKeepsTheWorkingModel)
{
    const NonModelBody& c = GetParam();
    server.routes().Get(small_file, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(c.body, "application/octet-stream");
    });
    start();
    const std::string working = model_bytes(100);
    fs::create_directories(small_target().parent_path());
    test_env::write_text(small_target(), working);
    {
        auto locked = manager.lock();
        locked->installed_models.push_back({"Small", small_target().string(), "bin", 0, {}, {}});
        ASSERT_TRUE(models::save_model_manager_state(*locked));
    }
    auto before = registry();

    auto result = download("Small");

    EXPECT_EQ(error_of(result), "Le fichier téléchargé n'est pas un modèle whisper: " + c.reason);
    expect_nothing_registered(before);
    EXPECT_EQ(test_env::read_text(small_target()), working);
    EXPECT_EQ(saved(), before) << "the state file is not rewritten";
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, NonModelBodyTest,
    ::testing::Values(
        NonModelBody{"HtmlErrorPage", "<!DOCTYPE html><html><body>Too many requests</body></html>",
                     "il ne commence pas par l'en-tête ggml"},
        NonModelBody{"EmptyBody", "", "le fichier est vide"},
        NonModelBody{"TwentySixBytes", pattern_bytes(0, 26), "il ne commence pas par l'en-tête ggml"},
        NonModelBody{"MagicWithoutRoomForTheHeader", model_bytes(26),
                     "il ne fait que 26 octets, moins que son en-tête (48 octets)"},
        // The engine's loader reads ggml files only.
        NonModelBody{"GgufFile", "GGUF" + pattern_bytes(4, 200), "il ne commence pas par l'en-tête ggml"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
