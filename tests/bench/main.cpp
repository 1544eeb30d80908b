// lirra-bench BENCHMARK [ARGUMENTS...]: one group of figures, each measured
// in pairs with its anchor; the rows of the Markdown table go to standard
// output, progress to standard error. scripts/bench runs them all.

#include <cstdio>
#include <map>
#include <string>

#include "bench/benchmarks.h"

int main(int argc, char** argv)
{
    const std::map<std::string, int (*)(const bench::Arguments&)> benchmarks{
        {"transcription", bench::transcription_benchmark},
        {"conversion", bench::conversion_benchmark},
        {"file-command", bench::file_command_benchmark},
        {"download", bench::download_benchmark},
        {"upload", bench::upload_benchmark},
        {"history", bench::history_benchmark},
        {"startup", bench::startup_benchmark},
        {"history-page", bench::history_page_benchmark},
        {"busy-transcription", bench::busy_transcription_benchmark},
    };
    auto found = argc > 1 ? benchmarks.find(argv[1]) : benchmarks.end();
    if (found == benchmarks.end()) {
        std::fprintf(stderr, "usage: %s BENCHMARK [ARGUMENTS...]; benchmarks:", argv[0]);
        for (const auto& [name, run] : benchmarks)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    return found->second(bench::Arguments{std::vector<std::string>(argv + 2, argv + argc)});
}
