// lirra-bench-views [--related]: three hidden WebKitGTK views on a trivial
// page, what the app's three windows cost at the least: each view with a
// web process of its own, or, with --related, the second and third related
// to the first (one web process for the three). Prints "page loaded in view
// N" as each page finishes loading; runs until it is ended.

#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer number)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    std::printf("page loaded in view %d\n", GPOINTER_TO_INT(number));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    const bool related = argc > 1 && std::strcmp(argv[1], "--related") == 0;
    GtkWidget* first = nullptr;
    for (int number = 1; number <= 3; ++number) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* view =
            related && first ? webkit_web_view_new_with_related_view(WEBKIT_WEB_VIEW(first)) : webkit_web_view_new();
        if (!first)
            first = view;
        gtk_container_add(GTK_CONTAINER(window), view);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), GINT_TO_POINTER(number));
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>View</title><p>Hello</p>", nullptr);
    }
    gtk_main();
    return 0;
}
