// The instance's name on the session bus through GDBus. Requests are taken
// on the main thread, where the object is registered, and answered at once:
// the caller learns that the instance has its request, not what came of it.

#include "platform/app_instance.h"

#include <vector>

#include <gio/gio.h>

namespace platform {

namespace {

constexpr const char* application_interface = "org.freedesktop.Application";
// Introspection data for the two methods served here; application_interface_info parses it, and
// calls to these methods reach method_called.
constexpr const char* interface_xml =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'>"
    "<arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/>"
    "</method>"
    "</interface></node>";

// RequestName's flag and answers, as the bus defines them.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;

// Each blocking call below gives up with an error after ten seconds.
constexpr int call_timeout_ms = 10000;

// Clears `error` after taking its message, so the same GError pointer can be handed to a later
// call.
std::string error_text(GError*& error)
{
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

GDBusInterfaceInfo* application_interface_info()
{
    // Parsed on first use and kept for the life of the process; as a function-local static it is
    // built once, even across threads.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    return node->interfaces[0];
}

GVariant* no_platform_data() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

// Holds the registered object and the bus reference for as long as the name is wanted. Requests
// that arrive before serve() are queued in m_pending and replayed in order once it is called.
class GioInstanceName : public InstanceName {
public:
    explicit GioInstanceName(GDBusConnection* bus) : m_bus(bus) {}
    ~GioInstanceName() override
    {
        if (m_registration != 0)
            g_dbus_connection_unregister_object(m_bus, m_registration);
        // Releases the bus reference that claim_instance_name got from g_bus_get_sync and handed
        // in.
        g_object_unref(m_bus);
    }
    GioInstanceName(const GioInstanceName&) = delete;
    GioInstanceName& operator=(const GioInstanceName&) = delete;

    bool register_object(const std::string& path, GError** error)
    {
        // Static so that it outlives the registration; `this` is the user data that method_called
        // receives as `self`.
        static const GDBusInterfaceVTable vtable{method_called, nullptr, nullptr, {}};
        m_registration = g_dbus_connection_register_object(m_bus, path.c_str(), application_interface_info(), &vtable,
                                                           this, nullptr, error);
        return m_registration != 0;
    }

    void serve(InstanceHandler handler) override
    {
        m_handler = std::move(handler);
        // The queue is taken as a local list and replayed to the new handler in arrival order;
        // since m_handler is now set, later requests go straight to it.
        std::vector<InstanceRequest> pending = std::move(m_pending);
        for (InstanceRequest request : pending)
            m_handler(request);
    }

private:
    static void method_called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        std::optional<InstanceRequest> request;
        if (g_strcmp0(method, "Activate") == 0) {
            request = InstanceRequest::Activate;
        } else if (g_strcmp0(method, "ActivateAction") == 0) {
            const gchar* action = nullptr;
            g_variant_get_child(parameters, 0, "&s", &action);
            request = instance_request_for_action(action ? action : "");
        }
        // An unknown method, or an action name with no matching request, gets an InvalidArgs error
        // and is not passed on.
        if (!request) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                       "no such action");
            return;
        }
        static_cast<GioInstanceName*>(self)->take(*request, invocation);
    }

    void take(InstanceRequest request, GDBusMethodInvocation* invocation)
    {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Quitting ends the process at once: the answer must be out first.
        if (request == InstanceRequest::Quit)
            g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
        // Before serve() there is no handler, so the request waits in m_pending.
        if (m_handler)
            m_handler(request);
        else
            m_pending.push_back(request);
    }

    GDBusConnection* m_bus;
    guint m_registration = 0;
    InstanceHandler m_handler;
    std::vector<InstanceRequest> m_pending;
};

GVariant* request_parameters(InstanceRequest request)
{
    // Activate takes only platform data; ActivateAction takes the action's name, an empty
    // parameter array and empty platform data, as the introspection XML declares.
    if (request == InstanceRequest::Activate)
        return g_variant_new("(@a{sv})", no_platform_data());
    const std::string action(instance_action_name(request));
    return g_variant_new("(s@av@a{sv})", action.c_str(), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                         no_platform_data());
}

} // namespace

Delivery send_instance_request(std::string_view identifier, InstanceRequest request)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return {DeliveryOutcome::NoBus, error_text(error)};
    const std::string name(identifier);
    const char* method = request == InstanceRequest::Activate ? "Activate" : "ActivateAction";
    // NO_AUTO_START keeps the bus from launching a service for the name, so only an instance
    // already running can answer.
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), instance_object_path(identifier).c_str(),
                                                  application_interface, method, request_parameters(request), nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
        g_variant_unref(reply);
        return {DeliveryOutcome::Delivered, {}};
    }
    // These two errors mean no process owns the name; any other failure is reported as Failed,
    // with its text.
    const bool nobody = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
                        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    return {nobody ? DeliveryOutcome::NotRunning : DeliveryOutcome::Failed, error_text(error)};
}

InstanceClaim claim_instance_name(std::string_view identifier)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return {ClaimOutcome::NoBus, nullptr, error_text(error)};
    // The object is there before the name is, so that whoever finds the
    // name can call it.
    auto name = std::make_unique<GioInstanceName>(bus);
    // On failure `name` is destroyed here, which unrefs the bus.
    if (!name->register_object(instance_object_path(identifier), &error))
        return {ClaimOutcome::NoBus, nullptr, error_text(error)};
    const std::string wanted(identifier);
    // do_not_queue makes the bus refuse at once when the name is taken, instead of putting this
    // connection in line for it.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", wanted.c_str(), do_not_queue),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
    if (!reply)
        return {ClaimOutcome::NoBus, nullptr, error_text(error)};
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // already_owner counts as success: a connection that holds the name already has what was asked
    // for.
    if (answer == primary_owner || answer == already_owner)
        return {ClaimOutcome::Owned, std::move(name), {}};
    // Any other answer is taken as the name being held elsewhere; `name` goes out of scope, which
    // unregisters the object and drops the bus.
    return {ClaimOutcome::HeldElsewhere, nullptr, {}};
}

} // namespace platform
