// lirra-bench-views: three hidden WebKitGTK views on a trivial page, what the
// app's three windows cost at the least. Prints "page loaded in view N" as
// each page finishes loading; runs until it is ended.

#include <cstdio>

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
    for (int number = 1; number <= 3; ++number) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* view = webkit_web_view_new();
        gtk_container_add(GTK_CONTAINER(window), view);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), GINT_TO_POINTER(number));
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>View</title><p>Hello</p>", nullptr);
    }
    gtk_main();
    return 0;
}
