#pragma once
// What every benchmark shares: figures measured in pairs (ours, then the
// anchor's, alternating so that both see the same machine load), and one
// row of the Markdown table per figure on standard output. Progress goes to
// standard error.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace bench {

struct Pairs {
    std::vector<double> ours;
    std::vector<double> anchor;
};

double median(std::vector<double> values);

// Runs `ours` then `anchor`, `count` times; each returns its figure. The
// pairs are printed on standard error under `label` as they come.
Pairs run_pairs(std::string_view label, int count, const std::function<double()>& ours,
                const std::function<double()>& anchor);

// Runs each of `runs` in turn, `count` times; each returns its figure. The
// figures of each run, in order; printed on standard error as they come.
std::vector<std::vector<double>> run_rounds(std::string_view label, int count,
                                            const std::vector<std::function<double()>>& runs);

// | figure | lirra | anchor | ratio |, from the medians (ratio = lirra / anchor).
void print_row(std::string_view figure, std::string_view unit, const Pairs& pairs);

// The program's arguments by position, with a default for those not given.
struct Arguments {
    std::vector<std::string> values;
    std::string text(std::size_t index, std::string_view fallback = {}) const;
    long number(std::size_t index, long fallback) const;
};

// Wall seconds of `run`.
template <class F>
double seconds(F&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts the process's peak resident count afresh at its current size,
// after handing free heap memory back to the system.
void reset_peak_memory();
// A field of /proc/self/status ("VmHWM:", "VmRSS:"), in KiB; -1 when missing.
long status_kib(std::string_view field);
// A field of smaps_rollup ("Pss:", "Anonymous:") summed over the process and
// its descendants, or over the WebKit web processes among them, in KiB.
long tree_memory_kib(pid_t root, std::string_view field);
long web_process_memory_kib(pid_t root, std::string_view field);

// Fails the benchmark: prints the reason and exits non-zero.
[[noreturn]] void fail(const std::string& why);

} // namespace bench
