// Pages whose web process ended on its own (a crash, or over its memory
// limit) are loaded again rather than left blank. Each gets a new view, the
// first with a web process of its own and the others related to it, so that
// the pages share one web process again: a page reloaded in its old view
// would get a process to itself.
//
// A page that ends its web process whenever it loads would be loaded again
// without end: an end soon after a recovery loads the windows' own start
// pages instead, and further ones wait longer and longer before that load.
#include <algorithm>
#include <vector>

#include "platform/gtk/shell_state.h"
#include "platform/page_bridge/page_url.h"

namespace platform::gtk {

namespace {

constexpr gint64 settled_after_us = 30 * G_USEC_PER_SEC;
constexpr guint longest_wait_s = 60;

struct Recovery {
    gint64 last_recovery_us = 0;
    int quick_ends = 0;
    bool scheduled = false;
    bool start_pages = false;
};

Recovery& recovery()
{
    static Recovery state;
    return state;
}

std::string page_to_load(const WindowRecord& record, bool start_page)
{
    std::string shown = shown_page(record.view);
    if (start_page || shown.empty())
        return page_url(record.settings.url);
    return shown;
}

gboolean recover_pages(gpointer)
{
    Recovery& state = recovery();
    state.scheduled = false;
    state.last_recovery_us = g_get_monotonic_time();
    std::vector<std::uint64_t> ended;
    Shell::instance().for_each_window([&](WindowRecord& record) {
        if (record.web_process_ended)
            ended.push_back(record.view_id);
    });
    for (std::uint64_t view_id : ended) {
        if (WindowRecord* record = Shell::instance().find_view(view_id))
            replace_web_view(*record, page_to_load(*record, state.start_pages));
    }
    return G_SOURCE_REMOVE;
}

} // namespace

void recover_after_web_process_end(WindowRecord& record, std::string_view why)
{
    assert_main_thread();
    record.web_process_ended = true;
    log_debug("the web process of " + record.settings.label + " " + std::string(why) + ": loading its page again");
    Recovery& state = recovery();
    // The views that share the process all end at once: one recovery for all.
    if (state.scheduled)
        return;
    const gint64 now = g_get_monotonic_time();
    const bool quick = state.last_recovery_us != 0 && now - state.last_recovery_us < settled_after_us;
    state.quick_ends = quick ? state.quick_ends + 1 : 0;
    state.start_pages = state.quick_ends > 0;
    state.scheduled = true;
    if (state.quick_ends < 2) {
        g_idle_add(recover_pages, nullptr);
        return;
    }
    const guint wait_s = std::min(longest_wait_s, 1u << std::min(state.quick_ends - 1, 6));
    g_timeout_add_seconds(wait_s, recover_pages, nullptr);
}

} // namespace platform::gtk
