/*
 * Turns repeated runs into single figures and measures memory through /proc. run_pairs alternates
 * ours and the anchor, and run_rounds cycles through several runs; both log each round to standard
 * error as it finishes. print_row reduces each side to its median and writes one Markdown row. The
 * memory helpers read /proc/self/status, or walk a snapshot of the process tree built from
 * /proc/PID/stat and sum smaps_rollup fields over it.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>

namespace bench {

namespace fs = std::filesystem;

// The copy taken by value is sorted, so the caller's order is kept. An empty list gives 0. For
// example {3,1,2} gives 2, and {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::vector<double>> run_rounds(std::string_view label, int count,
                                            const std::vector<std::function<double()>>& runs)
{
    // One column per run: figures[run][i] is that run's figure in round i.
    std::vector<std::vector<double>> figures(runs.size());
    for (int i = 0; i < count; ++i) {
        std::string line = std::string(label) + ", round " + std::to_string(i + 1) + ":";
        for (std::size_t run = 0; run < runs.size(); ++run) {
            figures[run].push_back(runs[run]());
            char figure[32];
            std::snprintf(figure, sizeof figure, " %.4g", figures[run].back());
            line += figure;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return figures;
}

Pairs run_pairs(std::string_view label, int count, const std::function<double()>& ours,
                const std::function<double()>& anchor)
{
    Pairs pairs;
    // Within each pair ours always runs first, then the anchor.
    for (int i = 0; i < count; ++i) {
        pairs.ours.push_back(ours());
        pairs.anchor.push_back(anchor());
        std::fprintf(stderr, "%.*s, pair %d: lirra %.4g, anchor %.4g\n", int(label.size()), label.data(), i + 1,
                     pairs.ours.back(), pairs.anchor.back());
    }
    return pairs;
}

void print_row(std::string_view figure, std::string_view unit, const Pairs& pairs)
{
    const double ours = median(pairs.ours);
    const double anchor = median(pairs.anchor);
    // The ratio stays "-" when the anchor's median is zero or negative, so no division by zero
    // happens. For example ours 1.2 s and anchor 0.8 s print 1.500.
    char ratio[32] = "-";
    if (anchor > 0)
        std::snprintf(ratio, sizeof ratio, "%.3f", ours / anchor);
    std::printf("| %.*s | %.4g %.*s | %.4g %.*s | %s |\n", int(figure.size()), figure.data(), ours, int(unit.size()),
                unit.data(), anchor, int(unit.size()), unit.data(), ratio);
    std::fflush(stdout);
}

std::string Arguments::text(std::size_t index, std::string_view fallback) const
{
    return index < values.size() ? values[index] : std::string(fallback);
}

long Arguments::number(std::size_t index, long fallback) const
{
    // A value that is given but is not a number becomes 0, not the fallback.
    return index < values.size() ? std::strtol(values[index].c_str(), nullptr, 10) : fallback;
}

void reset_peak_memory()
{
    // Free heap pages kept resident would hide the growth that follows.
    ::malloc_trim(0);
    // "5" resets VmHWM to VmRSS (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Only the first line starting with the field counts. strtol skips the spaces after the colon, so
// "VmRSS:    5120 kB" gives 5120.
long status_kib(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

namespace {

// A field of /proc/PID/smaps_rollup ("Pss:", "Anonymous:"), in KiB.
long rollup_kib(pid_t pid, std::string_view field)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.starts_with(field))
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    // A missing file or field counts as 0, so a process that ended after the tree was listed adds
    // nothing to a sum.
    return 0;
}

std::string process_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Parent of each running process, from /proc/PID/stat.
std::multimap<pid_t, pid_t> children_by_parent()
{
    std::multimap<pid_t, pid_t> children;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        children.emplace(parent, static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

} // namespace

// Depth first from a single snapshot, with the root always included. Processes started after the
// snapshot are missed.
std::vector<pid_t> process_tree(pid_t root)
{
    const auto children = children_by_parent();
    std::vector<pid_t> tree;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        tree.push_back(pid);
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it)
            pending.push_back(it->second);
    }
    return tree;
}

long tree_memory_kib(pid_t root, std::string_view field)
{
    long total = 0;
    for (pid_t pid : process_tree(root))
        total += rollup_kib(pid, field);
    return total;
}

long web_process_memory_kib(pid_t root, std::string_view field)
{
    long total = 0;
    for (pid_t pid : process_tree(root))
        // The kernel keeps 15 characters of a process's name.
        if (process_name(pid) == "WebKitWebProces")
            total += rollup_kib(pid, field);
    return total;
}

void fail(const std::string& why)
{
    std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
    // Exits with status 1, so a script running the benchmarks sees the failure.
    std::exit(1);
}

} // namespace bench
