// Downloads that fail: each leaves nothing registered and the lock released.
#include <climits>
#include <csignal>
#include <sys/resource.h>

#include "download_fixture.h"
#include "models/catalogue.h"

namespace {

using namespace model_tests;

// A chunked body has no announced length, so the download is refused before anything is written.
TEST_F(DownloadTest, BodyWithoutAnnouncedLengthIsRefused)
{
    server.routes().Get(small_file, [](const httplib::Request&, httplib::Response& response) {
        // The chunked provider sends no Content-Length header, which is the case under test.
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

// A 404 with a text body must be reported by its status, and that body must never be saved as a
// model.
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
    // The fixture's server is never started here; nothing answers on this port, so the connection
    // itself fails.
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
        // Announces 1000 bytes but sends 70 and then returns false, so the connection ends with
        // the body cut short.
        response.set_content_provider(1000, "application/octet-stream",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          std::string partial = model_bytes(70);
                                          sink.write(partial.data(), partial.size());
                                          return false; // closes the connection
                                      });
    });
    start();
    // The working model's file and registry entry are set up before the download, so the failed
    // re-download can be checked against them.
    publish("Small", model_bytes(1000));
    fs::create_directories(small_target().parent_path());
    test_env::write_text(small_target(), "working weights");
    manager.lock()->installed_models.push_back({"Small", small_target().string(), "bin", 0, {}, {}});
    auto before = registry();

    auto result = download("Small");

    // A cut-short body is reported with this prefix, unlike the connection, status and
    // head-timeout failures, which begin with "Download error: ".
    EXPECT_TRUE(error_of(result).starts_with("Erreur lors du téléchargement: ")) << error_of(result);
    expect_nothing_registered(before);
    EXPECT_EQ(test_env::read_text(small_target()), "working weights");
}

TEST_F(DownloadTest, BodyThatStallsEndsTheDownload)
{
    // The limit on the head is far away: only the stall can end it.
    models::set_download_stall_timeout(500ms);
    std::string body = model_bytes(1000);
    // Sends 5 of 1000 bytes and then waits at release, which opens only at tear-down. The transfer
    // stalls with no more data, and the 500 ms stall limit shows in the error as 0.5 s.
    server.routes().Get(small_file, pieces_handler(body, {5, 995}, {&release}));
    start();
    publish("Small", body);
    auto before = registry();

    auto result = download("Small");

    EXPECT_EQ(error_of(result), "Erreur lors du téléchargement: timed out: no data received for 0.5 s");
    expect_nothing_registered(before);
    EXPECT_FALSE(fs::exists(small_target()));
}

TEST_F(DownloadTest, SlowSteadyBodyFinishesLongAfterTheHeadLimit)
{
    // Thirty pieces 100 ms apart: three times the limit on the head, each
    // gap far below the stall limit.
    models::set_download_timeout(1s);
    models::set_download_stall_timeout(20s);
    const std::string body = model_bytes(3000);
    server.routes().Get(small_file, [&](const httplib::Request&, httplib::Response& response) {
        // The provider is called once per offset and writes 100 bytes each time, sleeping before
        // every piece but the first. 3000 bytes make 30 pieces with 29 gaps, about 2.9 s in all
        // against the 1 s head limit.
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              std::this_thread::sleep_for(100ms);
                                          return sink.write(body.data() + offset, 100);
                                      });
    });
    start();
    publish("Small", body);
    auto started = std::chrono::steady_clock::now();

    auto result = download("Small");

    // Checks that the body truly outlasted the head limit, so the success below proves the head
    // limit does not cut off a body that keeps flowing.
    ASSERT_GT(std::chrono::steady_clock::now() - started, 2s) << "the body must outlast the head limit";
    EXPECT_EQ(text_of(result), "Modèle Small téléchargé avec succès");
    EXPECT_EQ(test_env::read_text(small_target()), body);
}

TEST_F(DownloadTest, TimeLimitBeforeTheHeadIsADownloadError)
{
    models::set_download_timeout(500ms);
    server.routes().Get(small_file, [this](const httplib::Request&, httplib::Response& response) {
        // The handler blocks until tear-down, so no response head arrives within the 500 ms limit.
        release.wait();
        response.set_content("late", "application/octet-stream");
    });
    start();

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Download error: ")) << error_of(result);
    EXPECT_NE(error_of(result).find("timed out"), std::string::npos) << error_of(result);
    // Even a failure before any byte arrives must leave the download lock free.
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
}

TEST_F(DownloadTest, FolderThatCannotBeCreatedIsReported)
{
    server.routes().Get(small_file, pieces_handler("abc", {3}));
    start();
    // A regular file takes the path where the Small folder would be created.
    test_env::write_text(models_dir() / "Small", "a file where the folder belongs");

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Erreur lors de la création du répertoire: ")) << error_of(result);
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
}

TEST_F(DownloadTest, FileThatCannotBeCreatedIsReported)
{
    server.routes().Get(small_file, pieces_handler(model_bytes(64), {64}));
    start();
    publish("Small", model_bytes(64));
    // A models folder so deep that its Small folder can be made but no
    // file's path in it fits the system's limit (this runs as root, for
    // whom no permission bit refuses a file).
    fs::path deep = env.root();
    // Each step adds a separator and at most 200 characters, so the loop stops at PATH_MAX - 16 or
    // one byte past it. That leaves room for the Small folder's name but not for a file name
    // inside it.
    while (deep.native().size() < PATH_MAX - 16)
        deep /= std::string(std::min<std::size_t>(200, PATH_MAX - 16 - deep.native().size()), 'd');
    manager.lock()->models_dir = deep.string();

    auto result = download("Small");

    EXPECT_TRUE(error_of(result).starts_with("Erreur lors de la création du fichier: ")) << error_of(result);
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
    EXPECT_TRUE(registry().installed_models.empty());
}

TEST_F(DownloadTest, WriteFailureIsReportedAndThePartFileRemoved)
{
    server.routes().Get(small_file, pieces_handler(model_bytes(4096), {4096}));
    start();
    publish("Small", model_bytes(4096));
    // Files of this process may not grow past 100 bytes for the duration.
    rlimit saved_limit{};
    ::getrlimit(RLIMIT_FSIZE, &saved_limit);
    // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes the write fail instead of killing the
    // test process.
    auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small_limit = saved_limit;
    // Only the soft limit is lowered; the hard limit is kept, so the saved limit can be set back
    // afterwards.
    small_limit.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small_limit);

    auto result = download("Small");

    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    // Both the file size limit and the signal handler are restored before any check, so tear-down
    // and later tests write files without the 100-byte limit.
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_TRUE(error_of(result).starts_with("Erreur lors de l'écriture dans le fichier: ")) << error_of(result);
    // The part file made before the write failed must be removed, not left in the Small folder.
    EXPECT_EQ(partial_files(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(small_target()));
    EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
}

// Bodies served with status 200 and their length that are no whisper model.
struct NonModelBody {
    const char* name;
    // The bytes served with status 200 and their full length.
    std::string body;
    // The end of the expected error text, after its common prefix.
    std::string reason;
};

// Lets gtest name a failing case by its name instead of printing the body's bytes.
void PrintTo(const NonModelBody& c, std::ostream* os) { *os << c.name; }

class NonModelBodyTest : public DownloadTest, public ::testing::WithParamInterface<NonModelBody> {};

TEST_P(NonModelBodyTest, IsNotInstalledAndKeepsTheWorkingModel)
{
    const NonModelBody& c = GetParam();
    server.routes().Get(small_file, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(c.body, "application/octet-stream");
    });
    start();
    publish("Small", c.body);
    const std::string working = model_bytes(100);
    fs::create_directories(small_target().parent_path());
    test_env::write_text(small_target(), working);
    {
        auto locked = manager.lock();
        locked->installed_models.push_back({"Small", small_target().string(), "bin", 0, {}, {}});
        // Saved to the state file, so the comparison with saved() at the end can tell whether the
        // state file was rewritten.
        ASSERT_TRUE(models::save_model_manager_state(*locked));
    }
    auto before = registry();

    auto result = download("Small");

    // Every rejected body yields the same prefix, followed by the case's own reason.
    EXPECT_EQ(error_of(result), "Le fichier téléchargé n'est pas un modèle whisper: " + c.reason);
    expect_nothing_registered(before);
    EXPECT_EQ(test_env::read_text(small_target()), working);
    EXPECT_EQ(saved(), before) << "the state file is not rewritten";
}

// Covers an HTML error page, an empty body, 26 bytes without the magic, the magic with only 26 of
// the header's 48 bytes, and a GGUF file. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Downloads, NonModelBodyTest,
    ::testing::Values(NonModelBody{"HtmlErrorPage", "<!DOCTYPE html><html><body>Too many requests</body></html>",
                                   "il ne commence pas par l'en-tête ggml"},
                      NonModelBody{"EmptyBody", "", "le fichier est vide"},
                      NonModelBody{"TwentySixBytes", pattern_bytes(0, 26), "il ne commence pas par l'en-tête ggml"},
                      NonModelBody{"MagicWithoutRoomForTheHeader", model_bytes(26),
                                   "il ne fait que 26 octets, moins que son en-tête (48 octets)"},
                      // The engine's loader reads ggml files only.
                      NonModelBody{"GgufFile", "GGUF" + pattern_bytes(4, 200),
                                   "il ne commence pas par l'en-tête ggml"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

using namespace model_tests;

// Bodies that are not the published file: nothing of them is installed.
struct UnpublishedBody {
    const char* name;
    // What the server announces and what it sends.
    std::size_t announced;
    // The bytes actually written, which may differ from the announced length.
    std::string sent;
    // The full error text the download must return.
    std::string error;
};

void PrintTo(const UnpublishedBody& c, std::ostream* os) { *os << c.name; }

class UnpublishedBodyTest : public DownloadTest, public ::testing::WithParamInterface<UnpublishedBody> {};

// The published 1000-byte model that every case is compared against.
const std::string published = model_bytes(1000);

std::string with_byte_changed(std::string bytes, std::size_t at)
{
    // XOR with 0x01 flips the lowest bit, so 0x41 becomes 0x40. The size is unchanged, so only the
    // digest can catch the change.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

TEST_P(UnpublishedBodyTest, IsNeitherInstalledNorActivated)
{
    const UnpublishedBody& c = GetParam();
    server.routes().Get(small_file, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(c.announced, "application/octet-stream",
                                      [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          // Writes all of `sent` in one call whatever length was
                                          // announced, so the client's own checks must catch the
                                          // mismatch.
                                          sink.write(c.sent.data(), c.sent.size());
                                          return true;
                                      });
    });
    start();
    publish("Small", published);
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
    auto before = registry();

    auto result = download("Small");

    EXPECT_EQ(error_of(result), c.error);
    expect_nothing_registered(before);
    // A refused body must not become the active model either.
    EXPECT_EQ(models::get_installed_models(manager).active_model, std::nullopt);
    EXPECT_FALSE(fs::exists(small_target()));
    EXPECT_EQ(out.finish().find("avec succès"), std::string::npos);
}

// Length mismatches are refused with "Download error: " before the body is kept. A same-size body
// with one byte changed passes the length check and fails only on its SHA-1, reported with the
// body-stage prefix.
INSTANTIATE_TEST_SUITE_P(
    Downloads, UnpublishedBodyTest,
    ::testing::Values(
        // A proxy that announces less than the file and sends it all: the
        // transfer stops at the announced length and looked complete.
        UnpublishedBody{"ShorterLengthAnnounced", 500, published,
                        "Download error: the server announces 500 bytes for ggml-small.bin, whose published size is "
                        "1000 bytes"},
        UnpublishedBody{"LongerLengthAnnounced", 1001, published + "x",
                        "Download error: the server announces 1001 bytes for ggml-small.bin, whose published size is "
                        "1000 bytes"},
        UnpublishedBody{"OneByteChanged", 1000, with_byte_changed(published, 700),
                        "Erreur lors du téléchargement: the file received is not ggml-small.bin as published (1000 "
                        "bytes, SHA-1 "
                            + sha1_of(with_byte_changed(published, 700)) + "; expected 1000 bytes, SHA-1 "
                            + sha1_of(published) + ")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is published by the test, so the catalogue's own Small check of 487601967 bytes applies.
// An announced length of 64 is refused at once.
TEST_F(DownloadTest, PublishedSizeAndDigestAreCheckedWithoutATestOverride)
{
    // Without a check of the test's own, a file is held to what the
    // repository publishes: this one is far too short.
    server.routes().Get(small_file, pieces_handler(model_bytes(64), {64}));
    start();

    EXPECT_EQ(error_of(download("Small")), "Download error: the server announces 64 bytes for ggml-small.bin, whose "
                                           "published size is 487601967 bytes");
    EXPECT_TRUE(registry().installed_models.empty());
}

} // namespace
