// The History page of the real app with a long history: from the click on
// its sidebar link to the first cards on screen, and how much its web
// process grows by then; against the same page with a history of 10 records.
// The app runs on a light desktop so that a card's face is plain white.

#include "bench/benchmarks.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

#include "bench/bench_desktop.h"
#include "bench/figures.h"
#include "support/long_history.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the first card's face lies when the page is drawn (the main window
// at the top left of the screen, the card under the page heading), and the
// light desktop's colours there: the audio-file page's upload area before,
// the card's face after.
constexpr int card_x = 240;
constexpr int card_y = 200;
constexpr int card_width = 300;
constexpr int card_height = 40;
constexpr unsigned long upload_area_grey = 0xe9e9ec;
constexpr unsigned long card_white = 0xffffff;

// Reads pixels of the screen straight from the X server: a few
// milliseconds a look, so the time of the first drawing is known closely.
class Screen {
public:
    explicit Screen(const std::string& display) : m_display(XOpenDisplay(display.c_str()))
    {
        if (!m_display)
            fail("cannot open display " + display);
    }
    ~Screen() { XCloseDisplay(m_display); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Whether most of the area has the colour `rgb`.
    bool mostly(int x, int y, int width, int height, unsigned long rgb) const
    {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return false;
        long matching = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                matching += (XGetPixel(image, column, row) & 0xffffff) == rgb ? 1 : 0;
        XDestroyImage(image);
        return matching * 10 > long(width) * height * 8;
    }

private:
    Display* m_display;
};

struct Visit {
    double seconds = 0;
    double growth_mib = 0;
};

bool choose_tray_item(e2e::DesktopDriver& desktop, const std::string& label)
{
    // The tray menu is exported a moment after the pages have loaded.
    return e2e::poll_until(
        30s, [&] { return desktop.choose_tray_item(label).ok(); }, 500ms);
}

// Starts the app with the history of `home`, opens the main window on the
// audio-file page, clicks History and waits for the first card.
Visit visit_history(const std::string& lirra, BenchDesktop& session, const fs::path& home, const fs::path& log)
{
    e2e::EnvChanges env = session.program_env();
    env["HOME"] = home.string();
    env["GTK_THEME"] = "Adwaita";
    e2e::AppProcess app({lirra}, env, log);
    if (!app.started())
        fail(lirra + " could not be started");
    for (const char* page :
         {"page loaded in main: lirra://localhost/", "page loaded in recorder: lirra://localhost/recorder",
          "page loaded in credits: lirra://localhost/credits"})
        if (!app.wait_for_line(page, 0, 120s))
            fail(std::string("no line \"") + page + "\":\n" + app.output());
    // A driver of this run's own: the menu it finds is this app's.
    e2e::DesktopDriver desktop(session.display_name(), session.bus_address());
    if (!choose_tray_item(desktop, "Transcribe File"))
        fail("the tray menu: " + desktop.tray_failure());
    if (!app.wait_for_line("page loaded in main: lirra://localhost/file", 0, 60s))
        fail("the audio-file page did not load:\n" + app.output());
    Screen screen(session.display_name());
    if (!e2e::poll_until(60s, [&] { return screen.mostly(card_x, card_y, card_width, card_height, upload_area_grey); }))
        fail("the audio-file page was not drawn");
    std::this_thread::sleep_for(3s);

    const long before_kib = web_process_memory_kib(app.pid(), "Pss:");
    const auto clicked = e2e::Clock::now();
    if (!desktop.click(100, 168))
        fail("xdotool could not click");
    auto drawn = clicked;
    const bool shown = e2e::poll_until(
        300s,
        [&] {
            drawn = e2e::Clock::now();
            return screen.mostly(card_x, card_y, card_width, card_height, card_white);
        },
        5ms);
    if (!shown)
        fail("no card was drawn within 300 s");
    std::this_thread::sleep_for(3s);
    const long after_kib = web_process_memory_kib(app.pid(), "Pss:");
    app.stop();
    std::this_thread::sleep_for(1s);
    return {std::chrono::duration<double>(drawn - clicked).count(), double(after_kib - before_kib) / 1024};
}

} // namespace

int history_page_benchmark(const Arguments& args)
{
    const std::string lirra = args.text(0);
    const int records = static_cast<int>(args.number(1, 10000));
    const int pairs = static_cast<int>(args.number(2, 5));
    if (lirra.empty())
        fail("usage: history-page LIRRA [RECORDS [PAIRS]]");

    test_env::TempEnvironment env;
    BenchDesktop session(env);
    const fs::path long_home = env.root() / "long-history";
    const fs::path short_home = env.root() / "short-history";
    test_env::write_long_history(long_home, records);
    test_env::write_long_history(short_home, 10);

    std::vector<double> long_growth;
    std::vector<double> short_growth;
    auto ours = [&] {
        const Visit visit = visit_history(lirra, session, long_home, env.root() / "long.log");
        long_growth.push_back(visit.growth_mib);
        return visit.seconds;
    };
    auto anchor = [&] {
        const Visit visit = visit_history(lirra, session, short_home, env.root() / "short.log");
        short_growth.push_back(visit.growth_mib);
        return visit.seconds;
    };
    // The first start in each home writes the app's files and caches.
    ours();
    anchor();
    long_growth.clear();
    short_growth.clear();
    const std::string figure = "History page with " + std::to_string(records) + " records";
    const Pairs times = run_pairs(figure, pairs, ours, anchor);
    print_row(figure + ": click to the first cards drawn (vs 10 records)", "s", times);
    print_row(figure + ": web process growth, PSS, once drawn (vs 10 records)", "MiB", {long_growth, short_growth});
    e2e::end_leftover_processes();
    return 0;
}

} // namespace bench
