// Benchmarks, run by hand (not by ctest):
//   lirra-transcription-benchmark transcribe MODEL WAV [RUNS]
//     wall time of AudioRecorder::transcribe, RUNS times (default 5); it
//     reads the settings file, so run it with HOME set to a scratch folder;
//   lirra-transcription-benchmark convert [RUNS]
//     the built-in converter on 10 minutes of 48 kHz mono, through files.
// Each prints one line per run and then the median on standard error (the
// converter's own progress lines go to standard output).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include <whisper.h>

#include "audio/audio_recorder.h"
#include "audio/conversion.h"
#include "audio/conversion_wav_builder.h"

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
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int transcribe(const std::string& model, const fs::path& wav, int runs)
{
    // The engine's own log lines would bury the timings.
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    std::vector<double> times;
    std::string text;
    for (int i = 0; i < runs; ++i) {
        audio::AudioRecorder recorder;
        bool ok = true;
        times.push_back(seconds([&] {
            auto result = recorder.transcribe(model, wav);
            ok = result.has_value();
            text = ok ? *result : result.error().display_text();
        }));
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", text.c_str());
            return 1;
        }
        std::fprintf(stderr, "run %d: %.3f s\n", i + 1, times.back());
    }
    std::fprintf(stderr, "text: %s\nmedian: %.3f s\n", text.c_str(), median(times));
    return 0;
}

int convert(int runs)
{
    std::string pattern = (fs::temp_directory_path() / "lirra-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    fs::path folder = pattern;
    ::setenv("PATH", folder.c_str(), 1); // no ffmpeg: the built-in route
    const std::size_t samples = 10 * 60 * 48000;
    std::vector<std::int16_t> pcm(samples);
    for (std::size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<std::int16_t>((i * 7919) & 0xFFFF);
    fs::path input = folder / "long.wav";
    std::ofstream(input, std::ios::binary) << test_wav::wav_file({1, 48000, 16}, test_wav::pcm16(pcm));
    double megabytes = static_cast<double>(fs::file_size(input)) / 1e6;

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        bool ok = false;
        double t = seconds([&] { ok = audio::convert_audio_to_16khz(input, folder / "out.wav").has_value(); });
        if (!ok) {
            std::fprintf(stderr, "conversion failed\n");
            return 1;
        }
        times.push_back(t);
        std::fprintf(stderr, "run %d: %.3f s\n", i + 1, t);
    }
    fs::remove_all(folder);
    double m = median(times);
    std::fprintf(stderr, "median: %.3f s for %.1f MB (%.0f MB/s, %.0fx real time)\n", m, megabytes, megabytes / m, 600 / m);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "transcribe" && argc >= 4)
        return transcribe(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5);
    if (mode == "convert")
        return convert(argc > 2 ? std::atoi(argv[2]) : 5);
    std::fprintf(stderr, "usage: %s transcribe MODEL WAV [RUNS] | convert [RUNS]\n", argv[0]);
    return 2;
}
