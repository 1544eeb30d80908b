// lirra-test-tray-host READY_FILE: a tray host as desktops with a tray run
// one. It owns org.kde.StatusNotifierWatcher on the session bus, takes the
// items that register, printing "tray item registered: <service>" for each,
// and says a host is there. READY_FILE is written once the name is owned.
// It ends with the bus.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace {

// Introspection data for the one interface served; bus_acquired parses it and exports it at
// /StatusNotifierWatcher.
constexpr const char* watcher_xml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' name='service' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' name='service' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

// Every callback reaches this state through the user-data pointer; it lives in main's frame for
// the whole loop.
struct WatcherState {
    std::string ready_file;
    // Every registration, in arrival order and with duplicates kept; reading
    // RegisteredStatusNotifierItems returns this list.
    std::vector<std::string> items;
    GMainLoop* loop = nullptr;
};

void method_called(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* host = static_cast<WatcherState*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An item names its object path or its bus name; the path is on the sender's connection.
        std::string item = service && service[0] == '/' ? std::string(sender) + service : std::string(service);
        host->items.push_back(item);
        // Flushed at once, so a test reading the pipe sees each line as it happens.
        std::printf("tray item registered: %s\n", item.c_str());
        std::fflush(stdout);
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()), nullptr);
    }
    // Every method, RegisterStatusNotifierHost included, gets an empty reply; only item
    // registration changes the state.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* property_read(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                        gpointer data)
{
    auto* host = static_cast<WatcherState*>(data);
    // A host is always reported as registered, whatever has called.
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    // Any other property, which in this interface can only be RegisteredStatusNotifierItems,
    // returns the item list.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const std::string& item : host->items)
        g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
}

void bus_acquired(GDBusConnection* bus, const gchar*, gpointer data)
{
    // Parsed once and kept for the process's life; the vtable is static as well, so both outlive
    // the registration.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable{method_called, property_read, nullptr, {}};
    // The object is registered when the connection is ready, before the name is owned, so it
    // exists by the time a client sees the name.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, data, nullptr,
                                      nullptr);
}

void name_acquired(GDBusConnection*, const gchar*, gpointer data)
{
    // Written only once the name is owned, so a test that waits for this file can register items
    // straight away.
    std::ofstream(static_cast<WatcherState*>(data)->ready_file) << "ready\n";
}

void name_lost(GDBusConnection*, const gchar*, gpointer data)
{
    // With DO_NOT_QUEUE this runs when another owner holds the name or the bus connection goes
    // away; main then returns 0.
    g_main_loop_quit(static_cast<WatcherState*>(data)->loop);
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count prints the usage and exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: lirra-test-tray-host READY_FILE\n");
        return 2;
    }
    WatcherState host{argv[1], {}, g_main_loop_new(nullptr, FALSE)};
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                   bus_acquired, name_acquired, name_lost, &host, nullptr);
    g_main_loop_run(host.loop);
    return 0;
}
