// Reading `fileData` of a 25 MiB upload from the text the front end sends,
// against reading its numbers in one pass without any check, with the
// peak memory growth over the file; and the history listing of 10,000
// records, against reading the same files.

#include "bench/benchmarks.h"

#include <charconv>
#include <fstream>
#include <random>

#include "app/arguments.h"
#include "audio/history.h"
#include "audio/history_record.h"
#include "bench/figures.h"
#include "platform/utilities/json.h"
#include "platform/utilities/uuid.h"
#include "support/test_env.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// JSON.stringify({fileData: Array.from(bytes), fileName}) of random bytes.
std::string upload_payload(std::size_t size)
{
    // The fixed seed gives the same payload on every run. `random() % 256` yields 0–255, written
    // as one to three decimal digits.
    std::mt19937 random(42);
    std::string text;
    // Each byte takes at most three digits and a comma, so size * 4 plus the wrapper bounds the
    // text. For 25 MiB that is about 100 MiB.
    text.reserve(size * 4 + 64);
    text += "{\"fileData\":[";
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(random() % 256);
    }
    text += "],\"fileName\":\"memo.m4a\"}";
    // Random values average fewer than four characters, so the unused reserve is returned before
    // timing.
    text.shrink_to_fit();
    return text;
}

// Peak memory growth of `run`, in MiB.
template <class F>
double peak_growth_mib(F&& run)
{
    // VmHWM is the Linux status field for peak resident size. Growth is the difference in KiB over
    // 1024: 51200 KiB gives 50 MiB.
    reset_peak_memory();
    const long before = status_kib("VmHWM:");
    run();
    return double(status_kib("VmHWM:") - before) / 1024;
}

} // namespace

int upload_benchmark(const Arguments& args)
{
    // The argument is in MiB and is shifted by 20 to give bytes. The default 25 becomes 26214400.
    const std::size_t size = static_cast<std::size_t>(args.number(0, 25)) << 20;
    const int pairs = static_cast<int>(args.number(1, 5));
    // The payload is built once, outside any timing, and both sides read the same text.
    const app::Payload payload = app::Payload::from_json_text(upload_payload(size));
    std::vector<double> growth;
    std::vector<double> file_mib;
    auto ours = [&] {
        std::size_t got = 0;
        bool named = false;
        double took = 0;
        // The timing sits inside the memory measure, so the peak covers the Arguments object, the
        // bytes and the name while they live.
        growth.push_back(peak_growth_mib([&] {
            took = seconds([&] {
                app::Arguments arguments("transcribe_audio_file", payload);
                auto data = arguments.bytes("fileData");
                auto name = arguments.text("fileName");
                got = data ? data->size() : 0;
                named = name && *name == "memo.m4a";
            });
        }));
        // One entry per run keeps both columns of the memory row the same length.
        file_mib.push_back(double(size) / (1 << 20));
        if (got != size || !named)
            fail("the upload's arguments were not read back");
        return took;
    };
    // The floor: the numbers read from the text in one pass, no JSON checks.
    auto anchor = [&] {
        std::vector<std::uint8_t> bytes;
        const double took = seconds([&] {
            const std::string& text = payload.json_text;
            // fileData is the payload's only array and comes first, so the first '[' and ']' bound
            // exactly its numbers.
            const char* at = text.data() + text.find('[') + 1;
            const char* end = text.data() + text.find(']');
            bytes.reserve(size);
            while (at < end) {
                unsigned value = 0;
                // from_chars stops at the comma, and +1 skips it. After the last number `at` lands
                // one past `end`, which ends the loop. For "[7,12]" it reads 7, then 12.
                at = std::from_chars(at, end, value).ptr + 1;
                bytes.push_back(static_cast<std::uint8_t>(value));
            }
        });
        // Only the count is checked; the values are not compared with ours.
        if (bytes.size() != size)
            fail("the upload's numbers were not read back");
        return took;
    };
    const Pairs times = run_pairs("fileData", pairs, ours, anchor);
    print_row("fileData of a " + std::to_string(size >> 20) + " MiB upload (vs one pass over its numbers)", "s", times);
    print_row("fileData peak memory growth (vs the file's size)", "MiB", {growth, file_mib});
    return 0;
}

int history_benchmark(const Arguments& args)
{
    const int records = static_cast<int>(args.number(0, 10000));
    const int pairs = static_cast<int>(args.number(1, 5));
    test_env::TempEnvironment env;
    // The fixed seed repeats the timestamps, which spread over 10,000,000 seconds after
    // 1700000000.
    std::mt19937 random(7);
    for (int i = 0; i < records; ++i) {
        audio::Transcription record{platform::new_uuid_v4(),
                                    "Une transcription de quelques mots, numéro " + std::to_string(i) + ".", "Small",
                                    1700000000 + static_cast<std::int64_t>(random() % 10000000),
                                    "/tmp/lirra_audio/recording_20250314_091502.wav"};
        if (!audio::save_transcription(env.home(), record))
            fail("cannot write the records");
    }
    auto folder = audio::get_app_data_dir(env.home());
    if (!folder)
        fail(folder.error());
    const fs::path transcriptions = *folder / "transcriptions";

    // The command's answer is the listing as JSON text.
    auto ours = [&] {
        std::size_t listed = 0;
        const double took = seconds([&] {
            auto history = audio::get_transcription_history(env.home());
            // The JSON dump happens inside the timed scope, so the answer's text is part of ours.
            // `listed` stays 0 if the listing fails.
            if (history && !platform::Json(audio::transcriptions_to_json(*history)).dump().empty())
                listed = history->size();
        });
        if (listed != static_cast<std::size_t>(records))
            fail("listed " + std::to_string(listed) + " of " + std::to_string(records) + " records");
        return took;
    };
    auto anchor = [&] {
        std::size_t read = 0;
        const double took = seconds([&] {
            // Every entry in the folder is read, and only non-empty files count, so a stray file
            // would make `read` differ from `records`.
            for (const auto& entry : fs::directory_iterator(transcriptions)) {
                std::ifstream file(entry.path(), std::ios::binary);
                std::string text((std::istreambuf_iterator<char>(file)), {});
                read += text.empty() ? 0 : 1;
            }
        });
        if (read != static_cast<std::size_t>(records))
            fail("read " + std::to_string(read) + " of " + std::to_string(records) + " files");
        return took;
    };
    print_row("history listing of " + std::to_string(records)
                  + " records, with the answer's JSON (vs reading the "
                    "files)",
              "s", run_pairs("history", pairs, ours, anchor));
    return 0;
}

} // namespace bench
