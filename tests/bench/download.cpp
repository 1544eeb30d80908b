// A 1 GiB model download from a loopback server with download_model, against
// `curl -o` followed by `sha1sum` and `sync` of the file (the same check of
// its digest, the same durability), and the peak memory growth of ours
// against curl's whole peak resident size.

#include "bench/benchmarks.h"

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/figures.h"
#include "models/download.h"
#include "models/download_settings.h"
#include "models/model_manager.h"
#include "models/model_paths.h"
#include "platform/process.h"
#include "platform/sha1.h"
#include "support/child_process.h"
#include "support/stream_reader.h"
#include "support/test_env.h"
#include "support/test_http_server.h"

namespace bench {

namespace {

// Each block begins with the ggml magic, so the body passes as a model.
const std::string& body_block()
{
    static const std::string block = model_tests::model_bytes(1 << 20);
    return block;
}

// What the download checks: a body of `bytes` made of whole blocks, or the
// start of one.
models::ModelFileCheck check_of_body(std::size_t bytes)
{
    platform::Sha1 digest;
    for (std::size_t done = 0; done < bytes; done += body_block().size())
        digest.update(std::string_view(body_block()).substr(0, bytes - done));
    return {bytes, digest.hex_digest()};
}

// The server runs in a child process so that its memory is not counted; it
// tells its port on its standard output.
test_env::Child start_server(std::size_t bytes, int& port)
{
    test_env::Child server = test_env::Child::forked(
        [bytes]() -> int {
            model_tests::TestHttpServer server;
            static const std::string& block = body_block();
            auto serve = [](std::size_t size) {
                return [size](const httplib::Request&, httplib::Response& response) {
                    response.set_content_provider(size, "application/octet-stream",
                                                  [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                                      sink.write(block.data(), std::min(length, block.size()));
                                                      return true;
                                                  });
                };
            };
            server.routes().Get("/resolve/main/ggml-small.bin", serve(bytes));
            server.routes().Get("/resolve/main/ggml-medium.bin", serve(4096));
            const int chosen = server.port();
            if (::write(STDOUT_FILENO, &chosen, sizeof chosen) != sizeof chosen)
                std::_Exit(1);
            server.start();
            ::pause();
            std::_Exit(0);
        },
        test_env::Child::Options{.pipe_output = true});
    std::string told;
    while (told.size() < sizeof port
           && test_env::read_some(server.output_fd(), told, std::chrono::seconds(60)) == test_env::ReadState::Data) {
    }
    if (told.size() != sizeof port)
        fail("the loopback server did not start");
    std::memcpy(&port, told.data(), sizeof port);
    return server;
}

// The largest resident size of the children waited for so far, in KiB.
long children_peak_kib()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

} // namespace

int download_benchmark(const Arguments& args)
{
    const std::size_t mib = static_cast<std::size_t>(args.number(0, 1024));
    const int pairs = static_cast<int>(args.number(1, 5));
    test_env::TempEnvironment env;
    int port = 0;
    test_env::Child server = start_server(mib << 20, port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    models::set_model_repository(base);
    models::set_model_file_check("Small", check_of_body(mib << 20));
    models::set_model_file_check("Medium", check_of_body(4096));
    models::ModelManager manager(models::init_model_manager());
    models::DownloadProgress progress(std::uint8_t{0});

    // A small download first: libcurl sets itself up once per process.
    if (auto warm = models::download_model("Medium", progress, manager); !warm)
        fail("warm-up download: " + warm.error());

    const std::string model_file = (models::models_dir_for(env.home()) / "Small" / "Small.bin").string();
    const std::string curl_file = (env.root() / "curl.bin").string();
    std::vector<double> growth_mib;
    std::vector<double> curl_peak_mib;
    auto ours = [&] {
        // Both start alike: no old file to replace, no dirty pages of the
        // previous run still being written back.
        std::remove(model_file.c_str());
        ::sync();
        const long before = status_kib("VmRSS:");
        reset_peak_memory();
        std::expected<std::string, std::string> result;
        const double took = seconds([&] { result = models::download_model("Small", progress, manager); });
        if (!result)
            fail("download_model: " + result.error());
        growth_mib.push_back(double(status_kib("VmHWM:") - before) / 1024);
        return took;
    };
    auto anchor = [&] {
        std::remove(curl_file.c_str());
        ::sync();
        bool ok = false;
        const double took = seconds([&] {
            auto curl = platform::run_process("curl", {"-s", "-o", curl_file, base + "/resolve/main/ggml-small.bin"});
            auto digest = platform::run_process("sha1sum", {curl_file});
            auto synced = platform::run_process("sync", {curl_file});
            ok = curl && curl->success() && digest && digest->success() && synced && synced->success();
        });
        if (!ok)
            fail("curl -o, sha1sum or sync failed");
        curl_peak_mib.push_back(double(children_peak_kib()) / 1024);
        return took;
    };
    const Pairs times = run_pairs("download", pairs, ours, anchor);
    print_row("download of " + std::to_string(mib) + " MiB from a loopback server (vs curl -o, then sha1sum and sync)",
              "s", times);
    print_row("download peak memory growth (vs curl's peak resident size)", "MiB", {growth_mib, curl_peak_mib});

    server.stop();
    return 0;
}

} // namespace bench
