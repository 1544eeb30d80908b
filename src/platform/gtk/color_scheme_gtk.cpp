// The desktop's light or dark preference, as the settings portal publishes
// it, put on GTK's dark-theme flag. The header bars follow that flag, and the
// web views take their prefers-color-scheme from it (or from a "-dark" or
// ":dark" theme name), so window frames and pages always agree.
#include "platform/gtk/shell_state.h"

namespace platform::gtk {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme = "color-scheme";
constexpr int portal_timeout_ms = 1000;

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light. With
// no preference the theme decides alone. Read answers "(v)" holding the value
// in one more variant; SettingChanged carries it as "v".
void apply(GVariant* value)
{
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_container(inner) && g_variant_n_children(inner) == 1) {
        GVariant* child = g_variant_get_child_value(inner, 0);
        g_variant_unref(inner);
        inner = child;
    }
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        guint32 scheme = g_variant_get_uint32(inner);
        if (scheme == 1 || scheme == 2)
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme == 1, nullptr);
    }
    g_variant_unref(inner);
}

void on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer)
{
    if (g_strcmp0(signal, "SettingChanged") != 0)
        return;
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (g_strcmp0(name_space, appearance) == 0 && g_strcmp0(key, color_scheme) == 0)
        apply(value);
    g_variant_unref(value);
}

} // namespace

void follow_desktop_colour_scheme()
{
    assert_main_thread();
    static GDBusProxy* proxy = nullptr; // kept for the signal, as long as the process
    if (proxy)
        return;
    proxy = g_dbus_proxy_new_for_bus_sync(
        G_BUS_TYPE_SESSION,
        GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START), nullptr,
        portal_name, portal_path, settings_interface, nullptr, nullptr);
    if (!proxy)
        return;
    GVariant* answer = g_dbus_proxy_call_sync(proxy, "Read", g_variant_new("(ss)", appearance, color_scheme),
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, portal_timeout_ms, nullptr, nullptr);
    if (answer) {
        apply(answer);
        g_variant_unref(answer);
    }
    g_signal_connect(proxy, "g-signal", G_CALLBACK(on_portal_signal), nullptr);
}

} // namespace platform::gtk
