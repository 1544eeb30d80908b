// Benchmarks, run by hand (not by ctest):
//   lirra-upload-benchmark arguments [MEGABYTES] [RUNS]
//     reading `fileData` and `fileName` of transcribe_audio_file as the
//     command table does, from the JSON text the front end sends for a file
//     of MEGABYTES MiB (default 25): wall time per run, and the growth of the
//     process's peak memory over the payload text itself;
//   lirra-upload-benchmark history [RECORDS] [RUNS]
//     get_transcription_history over RECORDS record files (default 10000) in
//     a scratch home folder, and the answer's JSON text.
// Each prints one line per run and then the median.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/arguments.h"
#include "audio/history.h"
#include "audio/history_record.h"
#include "platform/uuid.h"

namespace {

namespace fs = std::filesystem;

template <class F>
double seconds(F&& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Starts the peak count afresh at the current resident memory (Linux 4.0+).
void reset_peak()
{
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

// The process's peak resident memory since the last reset, in KiB.
long peak_kib()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            value = std::atol(line + 6);
    std::fclose(status);
    return value;
}

// JSON.stringify({fileData: Array.from(bytes), fileName}) of random bytes.
std::string upload_payload(std::size_t size)
{
    std::mt19937 random(42);
    std::string text;
    text.reserve(size * 4 + 64);
    text += "{\"fileData\":[";
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(random() % 256);
    }
    text += "],\"fileName\":\"memo.m4a\"}";
    text.shrink_to_fit();
    return text;
}

int bench_arguments(std::size_t megabytes, int runs)
{
    const std::size_t size = megabytes << 20;
    const app::Payload payload = app::Payload::from_json_text(upload_payload(size));
    std::printf("payload: %zu bytes of file, %zu bytes of JSON text\n", size, payload.json_text.size());
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        reset_peak();
        long before = peak_kib();
        std::size_t got = 0;
        bool named = false;
        double took = seconds([&] {
            app::Arguments args("transcribe_audio_file", payload);
            auto data = args.bytes("fileData");
            auto name = args.text("fileName");
            got = data ? data->size() : 0;
            named = name && *name == "memo.m4a";
        });
        if (got != size || !named) {
            std::fprintf(stderr, "the arguments were not read back\n");
            return 1;
        }
        times.push_back(took);
        std::printf("run %d: %.3f s, peak memory growth %.1f MiB (%.2f x the file)\n", run + 1, took,
                    (peak_kib() - before) / 1024.0, (peak_kib() - before) * 1024.0 / static_cast<double>(size));
    }
    std::printf("median: %.3f s\n", median(times));
    return 0;
}

int bench_history(int records, int runs)
{
    char pattern[] = "/tmp/lirra-history-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path home = pattern;
    std::mt19937 random(7);
    for (int i = 0; i < records; ++i) {
        audio::Transcription record{platform::new_uuid_v4(),
                                    "Une transcription de quelques mots, numéro " + std::to_string(i) + ".", "Small",
                                    1700000000 + static_cast<std::int64_t>(random() % 10000000),
                                    "/tmp/lirra_audio/recording_20250314_091502.wav"};
        if (!audio::save_transcription(home, record)) {
            std::fprintf(stderr, "cannot write the records\n");
            return 1;
        }
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        std::size_t listed = 0;
        std::size_t answer_size = 0;
        double listing = 0;
        double took = seconds([&] {
            std::expected<std::vector<audio::Transcription>, std::string> history;
            listing = seconds([&] { history = audio::get_transcription_history(home); });
            listed = history ? history->size() : 0;
            if (history)
                answer_size = platform::Json(audio::transcriptions_to_json(*history)).dump().size();
        });
        if (listed != static_cast<std::size_t>(records)) {
            std::fprintf(stderr, "listed %zu of %d records\n", listed, records);
            return 1;
        }
        times.push_back(took);
        std::printf("run %d: listing %.3f s, with the answer's JSON text %.3f s (%zu records, %zu bytes)\n", run + 1,
                    listing, took, listed, answer_size);
    }
    std::printf("median with the answer: %.3f s\n", median(times));
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "arguments")
        return bench_arguments(argc > 2 ? std::stoul(argv[2]) : 25, argc > 3 ? std::atoi(argv[3]) : 5);
    if (what == "history")
        return bench_history(argc > 2 ? std::atoi(argv[2]) : 10000, argc > 3 ? std::atoi(argv[3]) : 5);
    std::fprintf(stderr, "usage: %s arguments [MEGABYTES] [RUNS] | history [RECORDS] [RUNS]\n", argv[0]);
    return 2;
}
