// Start-up of the app to its three pages loaded, and its idle memory (PSS of
// the app with its web processes), against a program of ours that opens
// three hidden WebKitGTK views on a trivial page; both in the same virtual
// display, session bus and sound server.

#include "bench/benchmarks.h"

#include <thread>

#include "bench/figures.h"
#include "e2e/session.h"
#include "support/test_env.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
using e2e::Clock;
using e2e::EnvChanges;
using namespace std::chrono_literals;

struct Run {
    double seconds = 0;
    double pss_mib = 0;
};

// Starts `program`, waits for each of `loaded` in its output, then for it to
// settle, and takes its memory; ends it.
Run measure(const std::string& program, const std::vector<std::string>& loaded, const EnvChanges& env,
            const fs::path& log)
{
    const auto start = Clock::now();
    e2e::AppProcess app({program}, env, log);
    if (!app.started())
        fail(program + " could not be started");
    Clock::time_point last = start;
    for (const std::string& line : loaded) {
        auto found = app.wait_for_line(line, 0, 120s);
        if (!found)
            fail("no line \"" + line + "\" from " + program + ":\n" + app.output());
        last = std::max(last, app.line(*found).time);
    }
    std::this_thread::sleep_for(5s);
    Run run {std::chrono::duration<double>(last - start).count(), double(tree_pss_kib(app.pid())) / 1024};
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
    // The app asks a login shell for its PATH: a plain shell answers.
    env.add_program("login-shell", "# called as: login-shell -ilc SCRIPT\nexec /bin/sh -c \"$2\"");
    e2e::adopt_orphans();
    const fs::path work = env.root();
    e2e::VirtualDisplay display({.log_file = work / "xvfb.log"});
    if (!display.ready())
        fail("Xvfb: " + display.failure());
    e2e::SessionBus bus(work, {{"DISPLAY", display.name()}});
    if (!bus.ready())
        fail("session bus: " + bus.failure());
    EnvChanges changes {{"DISPLAY", display.name()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    e2e::VirtualMicrophone microphone(env.home());
    if (!microphone.ready())
        fail("PulseAudio: " + microphone.failure());
    changes.merge(microphone.client_env());
    changes["SHELL"] = (env.bin() / "login-shell").string();
    changes["XDG_RUNTIME_DIR"] = std::nullopt;
    changes["WAYLAND_DISPLAY"] = std::nullopt;
    changes["GDK_BACKEND"] = "x11";
    // Page loads are debug lines of the shell's own log domain.
    changes["G_MESSAGES_DEBUG"] = "lirra";
    changes["NO_AT_BRIDGE"] = "1";
    // The virtual display has no GPU buffers to share.
    changes["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";

    const std::vector<std::string> app_pages {"page loaded in main: lirra://localhost/",
                                              "page loaded in recorder: lirra://localhost/recorder",
                                              "page loaded in credits: lirra://localhost/credits"};
    const std::vector<std::string> view_pages {"page loaded in view 1", "page loaded in view 2",
                                               "page loaded in view 3"};
    std::vector<double> our_pss;
    std::vector<double> views_pss;
    auto ours = [&] {
        const Run run = measure(lirra, app_pages, changes, work / "lirra.log");
        our_pss.push_back(run.pss_mib);
        return run.seconds;
    };
    auto anchor = [&] {
        const Run run = measure(views, view_pages, changes, work / "views.log");
        views_pss.push_back(run.pss_mib);
        return run.seconds;
    };
    // The first start of each fills the caches and writes the app's files.
    ours();
    anchor();
    our_pss.clear();
    views_pss.clear();
    const Pairs times = run_pairs("start-up", pairs, ours, anchor);
    print_row("start-up to the three pages loaded (vs three hidden WebKitGTK views)", "s", times);
    print_row("idle memory, PSS with the web processes (vs three hidden WebKitGTK views)", "MiB",
              {our_pss, views_pss});
    e2e::end_leftover_processes();
    return 0;
}

} // namespace bench
