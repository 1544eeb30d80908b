#pragma once
// The benchmarks of lirra-bench, one per group of rows; each takes its
// positional arguments and prints its rows.

#include <string>
#include <vector>

#include "bench/figures.h"

namespace bench {

int transcription_benchmark(const Arguments& args);
int busy_transcription_benchmark(const Arguments& args);
int conversion_benchmark(const Arguments& args);
int file_command_benchmark(const Arguments& args);
int download_benchmark(const Arguments& args);
int upload_benchmark(const Arguments& args);
int history_benchmark(const Arguments& args);
int startup_benchmark(const Arguments& args);
int history_page_benchmark(const Arguments& args);

// whisper-cli on `wav` as the app decodes: the app's thread count, greedy
// with one candidate, words kept whole, the language detected, text only.
std::vector<std::string> whisper_cli_arguments(const std::string& model, const std::string& wav);
// Seconds one whisper-cli run takes; its standard output goes to `text`.
double time_whisper_cli(const std::string& cli, const std::vector<std::string>& args, std::string& text);

} // namespace bench
