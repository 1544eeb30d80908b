// Start-up of the app to its three pages loaded, and its idle memory (with
// its web processes) as PSS and as anonymous memory, against a program of
// ours that opens three hidden WebKitGTK views on a trivial page, once as
// three separate views and once as three related ones (one web process);
// all in the same virtual display, session bus and sound server. The
// file-backed part of PSS moves with whatever else the machine runs; the
// anonymous part is the program's own.

#include "bench/benchmarks.h"

#include <thread>

#include "bench/bench_desktop.h"
#include "bench/figures.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
using e2e::Clock;
using namespace std::chrono_literals;

struct Run {
    double seconds = 0;
    double pss_mib = 0;
    double anonymous_mib = 0;
};

// Starts `argv`, waits for each of `loaded` in its output, then for it to
// settle, and takes its memory; ends it.
Run measure(const std::vector<std::string>& argv, const std::vector<std::string>& loaded, const e2e::EnvChanges& env,
            const fs::path& log)
{
    const auto start = Clock::now();
    e2e::AppProcess app(argv, env, log);
    if (!app.started())
        fail(argv[0] + " could not be started");
    Clock::time_point last = start;
    for (const std::string& line : loaded) {
        auto found = app.wait_for_line(line, 0, 120s);
        if (!found)
            fail("no line \"" + line + "\" from " + argv[0] + ":\n" + app.output());
        last = std::max(last, app.line(*found).time);
    }
    std::this_thread::sleep_for(5s);
    Run run{std::chrono::duration<double>(last - start).count(), double(tree_memory_kib(app.pid(), "Pss:")) / 1024,
            double(tree_memory_kib(app.pid(), "Anonymous:")) / 1024};
    app.stop();
    // The web processes end once the program that owns them is gone.
    std::this_thread::sleep_for(1s);
    return run;
}

} // namespace

int startup_benchmark(const Arguments& args)
{
    const std::string lirra = args.text(0);
    const std::string views = args.text(1);
    const int pairs = static_cast<int>(args.number(2, 5));
    if (lirra.empty() || views.empty())
        fail("usage: startup LIRRA VIEWS_PROGRAM [PAIRS]");

    test_env::TempEnvironment env;
    BenchDesktop desktop(env);
    const fs::path work = env.root();
    const std::vector<std::string> app_pages{"page loaded in main: lirra://localhost/",
                                             "page loaded in recorder: lirra://localhost/recorder",
                                             "page loaded in credits: lirra://localhost/credits"};
    const std::vector<std::string> view_pages{"page loaded in view 1", "page loaded in view 2",
                                              "page loaded in view 3"};
    struct Side {
        std::vector<std::string> argv;
        const std::vector<std::string>& pages;
        std::vector<Run> runs;
    };
    std::vector<Side> sides{
        {{lirra}, app_pages, {}}, {{views}, view_pages, {}}, {{views, "--related"}, view_pages, {}}};
    auto run_of = [&](Side& side, const std::string& log) {
        return [&side, &desktop, log, &work] {
            side.runs.push_back(measure(side.argv, side.pages, desktop.program_env(), work / log));
            return side.runs.back().seconds;
        };
    };
    std::vector<std::function<double()>> runs{run_of(sides[0], "lirra.log"), run_of(sides[1], "views.log"),
                                              run_of(sides[2], "related.log")};
    // The first start of each fills the caches and writes the app's files.
    for (auto& run : runs)
        run();
    for (Side& side : sides)
        side.runs.clear();
    run_rounds("start-up (lirra, separate views, related views)", pairs, runs);

    auto figures = [&](const Side& side, double Run::*figure) {
        std::vector<double> values;
        for (const Run& run : side.runs)
            values.push_back(run.*figure);
        return values;
    };
    print_row("start-up to the three pages loaded (vs three separate hidden WebKitGTK views)", "s",
              {figures(sides[0], &Run::seconds), figures(sides[1], &Run::seconds)});
    for (auto [name, figure] : {std::pair{"PSS", &Run::pss_mib}, std::pair{"anonymous memory", &Run::anonymous_mib}}) {
        print_row(std::string("idle memory, ") + name
                      + " with the web processes (vs three separate hidden WebKitGTK views)",
                  "MiB", {figures(sides[0], figure), figures(sides[1], figure)});
        print_row(std::string("idle memory, ") + name
                      + " with the web processes (vs three related hidden WebKitGTK views)",
                  "MiB", {figures(sides[0], figure), figures(sides[2], figure)});
    }
    e2e::end_leftover_processes();
    return 0;
}

} // namespace bench
