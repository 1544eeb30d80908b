// The tray icon through AppIndicator: its menu is exported over D-Bus to
// the desktop's tray host (or shown by a status icon where there is none).
#include <algorithm>
#include <fstream>
#include <variant>
#include <vector>

#include <libayatana-appindicator/app-indicator.h>

#include "platform/files/folders.h"
#include "platform/gtk/shell_state.h"

namespace platform::gtk {

namespace {

constexpr int menu_icon_size = 16;
constexpr int status_host_timeout_ms = 5000;

// Lives as long as the process, like the tray itself.
struct TrayState {
    MenuHandler handler;
    AppHandlePtr app;
    AppIndicator* indicator = nullptr;
};

TrayState& tray_state()
{
    static TrayState state;
    return state;
}

void item_activated(GtkMenuItem* item, gpointer)
{
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "lirra-menu-id"));
    TrayState& state = tray_state();
    if (id && state.handler)
        state.handler(state.app, id);
}

// The text colour of the theme's menu items, light on a dark menu and dark
// on a light one.
GdkRGBA menu_text_colour()
{
    auto* menu = static_cast<GtkWidget*>(g_object_ref_sink(gtk_menu_new()));
    GtkWidget* item = gtk_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    GdkRGBA colour{1, 1, 1, 1};
    gtk_style_context_get_color(gtk_widget_get_style_context(item), GTK_STATE_FLAG_NORMAL, &colour);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    return colour;
}

// The menu icons are single-colour glyphs: drawn in the menu's text colour,
// as symbolic icons are, they read wherever the labels beside them do.
std::vector<std::uint8_t> in_colour(const RgbaImage& icon, const GdkRGBA& colour)
{
    std::vector<std::uint8_t> pixels = icon.pixels;
    const std::uint8_t rgb[3] = {std::uint8_t(colour.red * 255), std::uint8_t(colour.green * 255),
                                 std::uint8_t(colour.blue * 255)};
    for (std::size_t at = 0; at + 3 < pixels.size(); at += 4)
        std::copy(rgb, rgb + 3, pixels.begin() + std::ptrdiff_t(at));
    return pixels;
}

GtkWidget* icon_widget(const RgbaImage& icon)
{
    static const GdkRGBA colour = menu_text_colour();
    std::vector<std::uint8_t> pixels = in_colour(icon, colour);
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GObjectPtr<GdkPixbuf> full(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                         int(icon.height), int(icon.width * 4)));
    g_bytes_unref(bytes);
    GObjectPtr<GdkPixbuf> scaled(
        gdk_pixbuf_scale_simple(full.get(), menu_icon_size, menu_icon_size, GDK_INTERP_BILINEAR));
    return gtk_image_new_from_pixbuf(scaled.get());
}

GtkWidget* menu_item(const MenuItem& item)
{
    GtkWidget* widget = item.can_have_icon ? gtk_image_menu_item_new_with_label(item.text.c_str())
                                           : gtk_menu_item_new_with_label(item.text.c_str());
    if (item.can_have_icon && item.icon && !item.icon->pixels.empty()) {
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget), icon_widget(*item.icon));
        gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    g_object_set_data_full(G_OBJECT(widget), "lirra-menu-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(item_activated), nullptr);
    return widget;
}

GtkWidget* build_menu(const std::vector<MenuEntry>& entries)
{
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : entries) {
        GtkWidget* widget = std::holds_alternative<MenuItem>(entry) ? menu_item(std::get<MenuItem>(entry))
                                                                    : gtk_separator_menu_item_new();
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return menu;
}

// AppIndicator takes icons by name from a folder, so the image is written there.
std::expected<std::filesystem::path, std::string> write_icon(const RgbaImage& image)
{
    auto png = encode_png(image);
    if (!png)
        return std::unexpected("tray icon image: " + png.error());
    std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "lirra";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::ofstream out(dir / "lirra-tray.png", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    if (!out)
        return std::unexpected("tray icon image could not be written to " + dir.string());
    return dir;
}

void add_to_icon_search_path(const std::filesystem::path& dir)
{
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool listed = false;
    for (gint i = 0; i < count && !listed; ++i)
        listed = dir.native() == paths[i];
    g_strfreev(paths);
    if (!listed)
        gtk_icon_theme_append_search_path(theme, dir.c_str());
}

} // namespace

bool status_notifier_host_present()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        status_host_timeout_ms, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

ShellResult create_tray(TrayIcon tray, const AppHandlePtr& app)
{
    assert_main_thread();
    auto icon_dir = write_icon(tray.image);
    if (!icon_dir)
        return std::unexpected(icon_dir.error());
    // Without a tray host on the bus the indicator falls back to a status icon,
    // whose set-up looks for the icon folder in the icon theme's search path
    // and, when it is missing, reads past the end of that list (a crash under
    // AddressSanitizer, whose heap has no header after the list to stop it).
    // With the folder already listed the search stops at it.
    add_to_icon_search_path(*icon_dir);
    TrayState& state = tray_state();
    AppIndicator* indicator = app_indicator_new_with_path("lirra", "lirra-tray",
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir->c_str());
    if (!indicator)
        return std::unexpected(std::string("the tray icon could not be created"));
    state.handler = std::move(tray.on_menu_event);
    state.app = app;
    state.indicator = indicator;
    if (tray.title)
        app_indicator_set_title(indicator, tray.title->c_str());
    app_indicator_set_menu(indicator, GTK_MENU(build_menu(tray.menu)));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

} // namespace platform::gtk
