// The paste target of the end-to-end run: a window with one text entry, as
// a user would type in. It reports on standard output, one JSON object a
// line: {"text": …} whenever the entry changes, {"key": name, "press": bool,
// "state": modifiers} for every key event the window receives, and
// {"focus": bool} when the window gains or loses the keyboard focus; and
// {"window": X id} once it is shown. A keyboard grab that another client's
// passive key grab activates (a global shortcut) sends focus events too, but
// the focus stays here: those are not reported.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

void report(const nlohmann::json& line)
{
    std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void on_changed(GtkEditable* entry, gpointer) { report({{"text", gtk_entry_get_text(GTK_ENTRY(entry))}}); }

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer)
{
    const char* name = gdk_keyval_name(event->keyval);
    report({{"key", name != nullptr ? name : "?"},
            {"press", event->type == GDK_KEY_PRESS},
            {"state", event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)}});
    return FALSE;
}

// The mode of the X focus event that GDK is about to translate.
int last_focus_mode = NotifyNormal;

GdkFilterReturn note_focus_mode(GdkXEvent* native, GdkEvent*, gpointer)
{
    auto* event = static_cast<XEvent*>(native);
    if (event->type == FocusIn || event->type == FocusOut)
        last_focus_mode = event->xfocus.mode;
    return GDK_FILTER_CONTINUE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer)
{
    if (last_focus_mode != NotifyGrab && last_focus_mode != NotifyUngrab)
        report({{"focus", event->in != 0}});
    return FALSE;
}

void on_mapped(GtkWidget* window, gpointer)
{
    report({{"window", static_cast<unsigned long>(GDK_WINDOW_XID(gtk_widget_get_window(window)))}});
}

} // namespace

int main(int argc, char** argv)
{
    // Core X events, so that the filter below sees the focus events' mode.
    g_setenv("GDK_CORE_DEVICE_EVENTS", "1", TRUE);
    gtk_init(&argc, &argv);
    gdk_window_add_filter(nullptr, note_focus_mode, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Paste target");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 120);
    gtk_window_move(GTK_WINDOW(window), 40, 560);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_set_border_width(GTK_CONTAINER(window), 24);
    gtk_container_add(GTK_CONTAINER(window), entry);

    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_main();
    return 0;
}
