// Window settings as GTK can honour them. Overlay title bars are drawn by
// the client: the page fills the window and the window buttons float over
// its top-left corner. A hidden title on a standard title bar needs a
// client-side bar too. Every other window keeps the window manager's frame.
#include <string>
#include <vector>

#include <gdk/gdkx.h>

#include "platform/gtk/shell_state.h"

namespace platform::gtk {

namespace {

constexpr const char* window_css = R"css(
.lirra-overlay-bar { background: transparent; border: none; box-shadow: none; min-height: 0; padding: 6px; }
.lirra-no-shadow decoration { box-shadow: none; }
)css";

void install_css_once()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The bars take the theme's light or dark variant, like the pages.
    follow_desktop_colour_scheme();
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), window_css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The window buttons in macOS order, without those the settings take away.
std::string decoration_layout(const WindowSettings& settings)
{
    std::string layout;
    auto add = [&](bool wanted, const char* name) {
        if (!wanted)
            return;
        if (!layout.empty())
            layout += ",";
        layout += name;
    };
    add(settings.closable, "close");
    add(settings.minimizable, "minimize");
    add(settings.maximizable && settings.resizable, "maximize");
    return layout + ":";
}

enum class BarTitle { shown, hidden };

GtkWidget* button_bar(const WindowSettings& settings, BarTitle title)
{
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), decoration_layout(settings).c_str());
    if (title == BarTitle::shown)
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), settings.title.c_str());
    else
        gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_label_new(""));
    return bar;
}

void add_overlay_content(WindowRecord& record)
{
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(record.view));
    GtkWidget* bar = button_bar(record.settings, record.settings.hidden_title ? BarTitle::hidden : BarTitle::shown);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "lirra-overlay-bar");
    gtk_widget_set_halign(bar, GTK_ALIGN_START);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
    // An empty title bar widget: client-side frame, no bar of its own.
    GtkWidget* no_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_no_show_all(no_bar, TRUE);
    gtk_window_set_titlebar(record.window, no_bar);
    gtk_container_add(GTK_CONTAINER(record.window), overlay);
}

void add_content(WindowRecord& record)
{
    const WindowSettings& settings = record.settings;
    if (settings.decorations && settings.title_bar_style == TitleBarStyle::Overlay) {
        add_overlay_content(record);
        return;
    }
    if (settings.decorations && settings.hidden_title) {
        GtkWidget* bar = button_bar(settings, BarTitle::hidden);
        gtk_widget_show_all(bar);
        gtk_window_set_titlebar(record.window, bar);
    }
    gtk_container_add(GTK_CONTAINER(record.window), GTK_WIDGET(record.view));
}

// Window-manager hints for what the frame may offer, once there is an X window.
void apply_functions(GtkWidget* widget, gpointer data)
{
    const auto* settings = static_cast<const WindowSettings*>(data);
    GdkWindow* window = gtk_widget_get_window(widget);
    int functions = GDK_FUNC_MOVE;
    if (settings->resizable)
        functions |= GDK_FUNC_RESIZE;
    if (settings->minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    if (settings->maximizable && settings->resizable)
        functions |= GDK_FUNC_MAXIMIZE;
    if (settings->closable)
        functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(window, GdkWMFunction(functions));
}

// A window that asks for no input (accept-focus off) still lists
// WM_TAKE_FOCUS, which GDK always adds: window managers that follow ICCCM's
// "globally active" model then focus it all the same. Without it the window
// is in the no-input model, and none of them gives it the focus.
void drop_take_focus(GtkWidget* widget, gpointer)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!GDK_IS_X11_WINDOW(window))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, xid, &protocols, &count) == 0)
        return;
    const Atom take_focus = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "WM_TAKE_FOCUS");
    std::vector<Atom> kept;
    for (int i = 0; i < count; ++i)
        if (protocols[i] != take_focus)
            kept.push_back(protocols[i]);
    XFree(protocols);
    XSetWMProtocols(display, xid, kept.data(), static_cast<int>(kept.size()));
}

gboolean refuse_close(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void window_destroyed(GtkWidget*, gpointer data)
{
    auto view_id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data));
    Shell::instance().forget(view_id);
}

} // namespace

void build_window(WindowRecord& record)
{
    assert_main_thread();
    install_css_once();
    const WindowSettings& settings = record.settings;
    record.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = record.window;
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_keep_above(window, settings.always_on_top);
    // Without focus the window is neither given it when mapped nor accepts
    // it from the window manager or a click.
    gtk_window_set_focus_on_map(window, settings.focused);
    gtk_window_set_accept_focus(window, settings.focused);
    // A utility window: the type window managers map without focusing it
    // and keep floating and above (tiling ones included), and leave shown
    // and movable while the user works in another application.
    if (!settings.focused)
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_default_size(window, settings.width, settings.height);
    // A fixed-size window takes its size from its content.
    if (!settings.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(record.view), settings.width, settings.height);
    if (!settings.shadow)
        gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "lirra-no-shadow");
    add_content(record);

    g_signal_connect(window, "realize", G_CALLBACK(apply_functions), &record.settings);
    if (!settings.focused)
        g_signal_connect(window, "realize", G_CALLBACK(drop_take_focus), nullptr);
    if (!settings.closable)
        g_signal_connect(window, "delete-event", G_CALLBACK(refuse_close), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(window_destroyed), GSIZE_TO_POINTER(record.view_id));

    // Children are shown now so that showing the window later shows it whole.
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window)));
    if (settings.visible) {
        gtk_widget_show(GTK_WIDGET(window));
        if (settings.focused)
            gtk_window_present(window);
    }
}

void begin_window_drag(WindowRecord& record)
{
    assert_main_thread();
    if (record.press_button == 0)
        return;
    gtk_window_begin_move_drag(record.window, record.press_button, record.press_root_x, record.press_root_y,
                               record.press_time);
}

} // namespace platform::gtk
