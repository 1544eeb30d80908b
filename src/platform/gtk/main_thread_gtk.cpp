#include <cstdlib>

#include "platform/gtk/shell_state.h"
#include "platform/utilities/console.h"

namespace platform::gtk {

namespace {

gboolean run_task(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void assert_main_thread()
{
    if (!g_main_context_is_owner(g_main_context_default())) {
        print_error_line("GTK used outside the main thread");
        std::abort();
    }
}

void run_on_main(std::function<void()> task)
{
    // Invoked directly when the caller owns the main context; otherwise an
    // idle source, run in the order queued.
    g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run_task,
                               new std::function<void()>(std::move(task)), free_task);
}

void log_debug(std::string_view message)
{
    g_log("lirra", G_LOG_LEVEL_DEBUG, "%.*s", int(message.size()), message.data());
}

} // namespace platform::gtk
