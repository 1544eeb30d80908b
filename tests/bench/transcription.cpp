// The speech engine against whisper-cli built from the same tree for this
// CPU, and the built-in converter against ffmpeg.

#include "bench/benchmarks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <whisper.h>

#include "audio/audio_recorder.h"
#include "audio/conversion.h"
#include "audio/conversion_wav_builder.h"
#include "audio/transcription_text.h"
#include "bench/figures.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// Spaces and line ends collapsed and segment times left out: whisper-cli
// puts each segment on a line of its own, after "[from --> to]".
std::string collapsed(const std::string& text)
{
    std::string out;
    bool in_times = false;
    for (char c : text) {
        if (c == '[' || in_times) {
            in_times = c != ']';
            continue;
        }
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

std::vector<std::string> whisper_cli_arguments(const std::string& model, const std::string& wav)
{
    // Timestamps are decoded, as ours are (whisper-cli then prints them).
    return {"-m", model,  "-f", wav,    "-t", std::to_string(audio::transcription_threads()), "-bs", "1", "-bo",
            "1",  "-sow", "-l", "auto", "-np"};
}

double time_whisper_cli(const std::string& cli, const std::vector<std::string>& args, std::string& text)
{
    std::expected<platform::ProcessOutput, std::string> run;
    const double took = seconds([&] { run = platform::run_process(cli, args); });
    if (!run || !run->success())
        fail("whisper-cli: " + (run ? run->stderr_data : run.error()));
    text = run->stdout_data;
    return took;
}

namespace {

// `count` processes that each keep one processor busy until the object goes
// (or the benchmark ends).
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_children.push_back(test_env::Child::forked(spin));
            if (!m_children.back().started())
                fail("a busy process: " + m_children.back().failure());
        }
    }
    ~BusyProcesses()
    {
        for (test_env::Child& child : m_children)
            child.kill_now();
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    [[noreturn]] static int spin()
    {
        for (;;)
            asm volatile("" ::: "memory");
    }

    std::vector<test_env::Child> m_children;
};

// Both sides load the model and transcribe the file once per figure, with
// the same threads, greedy decoding and language detection, and `busy`
// CPU-bound processes beside them; whisper-cli is timed as a whole process,
// ours as one call in the running program (the engine's CPU code is loaded
// once per process, before the pairs).
int transcription_figure(const Arguments& args, int busy, std::string_view figure)
{
    const std::string model = args.text(0);
    const std::string wav = args.text(1);
    const std::string cli = args.text(2);
    const int pairs = static_cast<int>(args.number(3, 7));
    if (model.empty() || wav.empty() || cli.empty())
        fail("usage: MODEL WAV WHISPER_CLI [PAIRS]");

    test_env::TempEnvironment env; // the settings file is read from HOME
    const std::vector<std::string> cli_args = whisper_cli_arguments(model, wav);
    std::string our_text;
    std::string cli_text;
    auto ours = [&] {
        audio::AudioRecorder recorder;
        std::expected<std::string, audio::TranscriptionError> result;
        const double took = seconds([&] { result = recorder.transcribe(model, wav); });
        if (!result)
            fail("transcription: " + result.error().display_text());
        our_text = *result;
        return took;
    };
    auto anchor = [&] { return time_whisper_cli(cli, cli_args, cli_text); };
    // Files in the page cache and the engine's CPU code loaded, on both sides.
    ours();
    anchor();
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    Pairs result;
    {
        BusyProcesses load(busy);
        result = run_pairs(busy > 0 ? "busy transcription" : "transcription", pairs, ours, anchor);
    }
    std::fprintf(stderr, "transcription: %d threads, %d busy processes, %s text (ours \"%s\", whisper-cli's \"%s\")\n",
                 audio::transcription_threads(), busy,
                 collapsed(our_text) == collapsed(cli_text) ? "the same" : "a different", collapsed(our_text).c_str(),
                 collapsed(cli_text).c_str());
    print_row(figure, "s", result);
    return 0;
}

} // namespace

int transcription_benchmark(const Arguments& args)
{
    return transcription_figure(args, 0,
                                "transcription of a 30 s clip, model load included (vs whisper-cli -march=native)");
}

// A user who dictates while the machine is busy: as many CPU-bound processes
// as the machine has processors run beside both sides.
int busy_transcription_benchmark(const Arguments& args)
{
    const int busy = static_cast<int>(audio::configured_processors());
    const std::string figure =
        "the same with " + std::to_string(busy) + " CPU-bound processes beside it (vs whisper-cli under the same load)";
    return transcription_figure(args, busy, figure);
}

// Ten minutes of 48 kHz mono through the built-in converter (no ffmpeg on
// PATH), against ffmpeg writing the same 16 kHz mono file.
int conversion_benchmark(const Arguments& args)
{
    const int pairs = static_cast<int>(args.number(0, 5));
    const auto ffmpeg = platform::find_program("ffmpeg");
    if (!ffmpeg)
        fail("ffmpeg is not on PATH");
    test_env::TempEnvironment env;
    ::setenv("PATH", env.bin().c_str(), 1);

    const std::size_t samples = 10 * 60 * 48000;
    std::vector<std::int16_t> pcm(samples);
    for (std::size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<std::int16_t>((i * 7919) & 0xFFFF);
    const fs::path input = env.root() / "long.wav";
    const fs::path output = env.root() / "out.wav";
    std::ofstream(input, std::ios::binary) << test_wav::wav_file({1, 48000, 16}, test_wav::pcm16(pcm));

    auto ours = [&] {
        bool ok = false;
        const double took = seconds([&] { ok = audio::convert_audio_to_16khz(input, output).has_value(); });
        if (!ok)
            fail("the built-in conversion failed");
        return took;
    };
    auto anchor = [&] {
        std::expected<platform::ProcessOutput, std::string> run;
        const double took = seconds([&] {
            run = platform::run_process(ffmpeg->string(), {"-v", "error", "-y", "-i", input.string(), "-ar", "16000",
                                                           "-ac", "1", "-c:a", "pcm_s16le", output.string()});
        });
        if (!run || !run->success())
            fail("ffmpeg: " + (run ? run->stderr_data : run.error()));
        return took;
    };
    print_row("built-in conversion of 10 min of 48 kHz to 16 kHz (vs ffmpeg)", "s",
              run_pairs("conversion", pairs, ours, anchor));
    return 0;
}

} // namespace bench
