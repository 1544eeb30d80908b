// The web view of a window: the bridge script injected into every page, the
// page's messages handed to the shell's handler, and only the application's
// own scheme ever loaded.
#include <jsc/jsc.h>

#include "platform/gtk/shell_state.h"
#include "platform/page_bridge/page_url.h"

namespace platform::gtk {

namespace {

constexpr const char* handler_name = "lirra";
constexpr const char* shown_uri_key = "lirra-shown-uri";

class GtkPageView : public PageView {
public:
    GtkPageView(std::string label, std::uint64_t view_id) : m_label(std::move(label)), m_view_id(view_id) {}

    const std::string& window_label() const override { return m_label; }
    std::uint64_t view_id() const override { return m_view_id; }

    void evaluate(std::string script) override
    {
        run_on_main([id = m_view_id, script = std::move(script)] {
            if (WindowRecord* record = Shell::instance().find_view(id))
                webkit_web_view_evaluate_javascript(record->view, script.data(), gssize(script.size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
        });
    }

    void start_dragging() override
    {
        run_on_main([id = m_view_id] {
            if (WindowRecord* record = Shell::instance().find_view(id))
                begin_window_drag(*record);
        });
    }

private:
    std::string m_label;
    std::uint64_t m_view_id;
};

bool is_app_address(const char* uri)
{
    std::string prefix = std::string(app_scheme) + "://";
    return uri && std::string_view(uri).starts_with(prefix);
}

WindowRecord* record_of(gpointer data)
{
    return Shell::instance().find_view(static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data)));
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    WindowRecord* record = record_of(data);
    if (!record || !is_app_address(webkit_web_view_get_uri(record->view)))
        return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    gchar* text = jsc_value_to_string(value);
    auto view = std::make_shared<GtkPageView>(record->settings.label, record->view_id);
    if (Shell::instance().options.on_page_message)
        Shell::instance().options.on_page_message(view, text);
    g_free(text);
}

const char* requested_uri(WebKitPolicyDecision* decision)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// Pages may only be replaced by pages of our own scheme, and never open new
// windows: no outside page ever gets near the bridge.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    const char* uri = requested_uri(decision);
    WindowRecord* record = record_of(data);
    std::string label = record ? record->settings.label : "?";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        log_debug("refused to open a new window from " + label + " for " + std::string(uri ? uri : ""));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!is_app_address(uri)) {
        log_debug("refused navigation of " + label + " to " + std::string(uri ? uri : ""));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto view_id = static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data));
    WindowRecord* record = Shell::instance().find_view(view_id);
    if (!record)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED && Shell::instance().options.on_page_gone)
        Shell::instance().options.on_page_gone(view_id);
    if (event == WEBKIT_LOAD_FINISHED)
        log_debug("page loaded in " + record->settings.label + ": " + std::string(uri ? uri : ""));
}

// The page's address as it last showed it, also after a move within the
// page (the router's history entries): what a page is loaded again at.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer)
{
    const char* uri = webkit_web_view_get_uri(view);
    if (is_app_address(uri))
        g_object_set_data_full(G_OBJECT(view), shown_uri_key, g_strdup(uri), g_free);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    if (WindowRecord* record = record_of(data)) {
        record->press_button = int(event->button);
        record->press_root_x = int(event->x_root);
        record->press_root_y = int(event->y_root);
        record->press_time = event->time;
    }
    return FALSE;
}

// The app's own pages may use the microphone (the recorder's level lines) and
// show notifications; WebKitGTK denies both when nobody answers the request.
// Only our own pages can be loaded, so only they can ask.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    bool own_page = is_app_address(webkit_web_view_get_uri(view));
    if (own_page
        && (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    return FALSE;
}

// The browser's own menu (Back, Forward, Stop, Reload) means nothing in an
// app window; the pages offer no menu of their own either.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// Another view of the shell whose web process runs. A new view is related
// to it, so that all pages share one web process; each keeps its own
// content manager and so its own bridge.
WebKitWebView* view_to_relate_to(std::uint64_t view_id)
{
    WebKitWebView* related = nullptr;
    Shell::instance().for_each_window([&](WindowRecord& other) {
        if (!related && other.view_id != view_id && other.view && !other.web_process_ended)
            related = other.view;
    });
    return related;
}

WebKitUserContentManager* content_manager(gpointer view_id)
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string& source = Shell::instance().options.bridge_script;
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect(manager, "script-message-received::lirra", G_CALLBACK(on_script_message), view_id);
    webkit_user_content_manager_register_script_message_handler(manager, handler_name);
    return manager;
}

// The web process of a page ended without being asked to (a crash, or over
// its memory limit): the page is loaded again rather than left blank.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    if (WindowRecord* record = record_of(data))
        recover_after_web_process_end(*record, reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
}

void create_web_view(WindowRecord& record)
{
    gpointer id = GSIZE_TO_POINTER(record.view_id);
    GObjectPtr<WebKitUserContentManager> manager(content_manager(id));
    // A related view takes the related one's web context.
    if (WebKitWebView* related = view_to_relate_to(record.view_id))
        record.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", manager.get(), nullptr));
    else
        record.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Shell::instance().context,
                                                   "user-content-manager", manager.get(), nullptr));
    g_signal_connect(record.view, "decide-policy", G_CALLBACK(on_decide_policy), id);
    g_signal_connect(record.view, "load-changed", G_CALLBACK(on_load_changed), id);
    g_signal_connect(record.view, "button-press-event", G_CALLBACK(on_button_press), id);
    g_signal_connect(record.view, "permission-request", G_CALLBACK(on_permission_request), id);
    g_signal_connect(record.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(record.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), id);
    g_signal_connect(record.view, "notify::uri", G_CALLBACK(on_uri_changed), nullptr);
    record.web_process_ended = false;
}

} // namespace

std::string shown_page(WebKitWebView* view)
{
    const char* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), shown_uri_key));
    return uri ? uri : "";
}

void build_web_view(WindowRecord& record)
{
    assert_main_thread();
    create_web_view(record);
    webkit_web_view_load_uri(record.view, page_url(record.settings.url).c_str());
}

void replace_web_view(WindowRecord& record, const std::string& uri)
{
    assert_main_thread();
    GtkWidget* old_view = GTK_WIDGET(record.view);
    GtkWidget* parent = gtk_widget_get_parent(old_view);
    int width = -1;
    int height = -1;
    gtk_widget_get_size_request(old_view, &width, &height);
    create_web_view(record);
    GtkWidget* view = GTK_WIDGET(record.view);
    gtk_widget_set_size_request(view, width, height);
    if (parent) {
        gtk_container_remove(GTK_CONTAINER(parent), old_view);
        gtk_container_add(GTK_CONTAINER(parent), view);
    } else {
        gtk_widget_destroy(old_view);
    }
    gtk_widget_show(view);
    webkit_web_view_load_uri(record.view, uri.c_str());
}

} // namespace platform::gtk
