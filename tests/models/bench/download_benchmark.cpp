// Downloads a large body from a loopback server with download_model and with
// `curl -o`, and prints the throughput of both and the peak resident memory
// growth of our download. Run by hand: lirra-download-benchmark [MiB] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "models/download.h"
#include "models/download_settings.h"
#include "models/model_manager.h"
#include "platform/process.h"
#include "models/test_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    }
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The server runs in a child process so that its memory is not counted.
pid_t start_server(std::size_t bytes, int& port)
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        model_tests::TestHttpServer server;
        // Each block begins with the ggml magic, so the body passes as a model.
        static const std::string block = model_tests::model_bytes(1 << 20);
        auto serve = [](std::size_t size) {
            return [size](const httplib::Request&, httplib::Response& response) {
                response.set_content_provider(size, "application/octet-stream",
                                              [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                                  sink.write(block.data(), std::min(length, block.size()));
                                                  (void)offset;
                                                  return true;
                                              });
            };
        };
        server.routes().Get("/resolve/main/ggml-small.bin", serve(bytes));
        server.routes().Get("/resolve/main/ggml-medium.bin", serve(4096));
        int chosen = server.port();
        if (::write(fds[1], &chosen, sizeof chosen) != sizeof chosen)
            std::_Exit(1);
        server.start();
        ::pause();
        std::_Exit(0);
    }
    ::close(fds[1]);
    if (::read(fds[0], &port, sizeof port) != sizeof port)
        std::exit(1);
    ::close(fds[0]);
    return child;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::size_t bytes = mib << 20;

    int port = 0;
    pid_t server = start_server(bytes, port);
    std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::string home = "/tmp/lirra-bench-XXXXXX";
    if (::mkdtemp(home.data()) == nullptr)
        return 1;
    ::setenv("HOME", home.c_str(), 1);
    models::set_model_repository(base);
    models::ModelManager manager(models::init_model_manager());
    models::DownloadProgress progress(std::uint8_t{0});

    // A small download first: libcurl and TLS set themselves up once.
    long cold_before = status_kib("VmRSS:");
    reset_peak();
    if (auto warm = models::download_model("Medium", progress, manager); !warm) {
        std::fprintf(stderr, "warm-up failed: %s\n", warm.error().c_str());
        return 1;
    }

    long setup_growth_kib = status_kib("VmHWM:") - cold_before;
    std::vector<double> ours, theirs;
    long worst_growth_kib = 0;
    std::string curl_target = home + "/curl.bin";
    std::string model_file = home + "/.local/share/lirra/models/Small/Small.bin";
    for (int run = 0; run < runs; ++run) {
        // Both start from the same place: no old file to replace, no dirty
        // pages of the previous run still being written back.
        std::remove(model_file.c_str());
        ::sync();
        long before = status_kib("VmRSS:");
        reset_peak();
        auto start = Clock::now();
        auto result = models::download_model("Small", progress, manager);
        ours.push_back(seconds_since(start));
        worst_growth_kib = std::max(worst_growth_kib, status_kib("VmHWM:") - before);
        if (!result) {
            std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
            return 1;
        }

        ::sync();
        start = Clock::now();
        auto curl = platform::run_process("curl", {"-s", "-o", curl_target, base + "/resolve/main/ggml-small.bin"});
        theirs.push_back(seconds_since(start));
        if (!curl || !curl->success()) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        std::remove(curl_target.c_str());
        std::printf("run %d: download_model %.2f s, curl -o %.2f s\n", run + 1, ours.back(), theirs.back());
    }

    double our_rate = double(mib) / median(ours);
    double curl_rate = double(mib) / median(theirs);
    std::printf("body %zu MiB, %d runs (medians)\n", mib, runs);
    std::printf("download_model: %.0f MiB/s\n", our_rate);
    std::printf("curl -o:        %.0f MiB/s\n", curl_rate);
    std::printf("ratio:          %.0f %%\n", 100.0 * our_rate / curl_rate);
    std::printf("peak resident growth: %.1f MiB (first, 4 KiB download with libcurl's set-up: %.1f MiB)\n",
                double(worst_growth_kib) / 1024.0, double(setup_growth_kib) / 1024.0);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::filesystem::remove_all(home);
    return 0;
}
