/*
 * Serves the application's scheme from the shell's serve callback. Each request path is passed to
 * serve. A success becomes a 200 response whose stream reads the served bytes and whose type is
 * set both as the response type and as a Content-Type header. Any failure finishes the request
 * with a not-found error carrying the message. register_scheme also marks the scheme secure and
 * CORS-enabled on the security manager.
 */
#include <libsoup/soup.h>

#include "platform/gtk/shell_state.h"
#include "platform/page_bridge/page_url.h"

namespace platform::gtk {

namespace {

void free_text(gpointer data) { delete static_cast<std::string*>(data); }

void answer_request(WebKitURISchemeRequest* request, gpointer)
{
    const auto& serve = Shell::instance().options.serve;
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as "/". With no serve callback, every request fails with
    // the same message.
    auto served = serve ? serve(path ? path : "/") : std::unexpected(std::string("nothing is served"));
    if (!served) {
        // Every failure is reported as not-found, whatever its message says.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body is moved to the heap instead of copied. The GBytes owns it and calls free_text when
    // the last reference goes.
    auto* body = new std::string(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_text, body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    gint64 length = gint64(g_bytes_get_size(bytes));
    // The memory stream keeps its own reference to the bytes, so this one can be dropped. The
    // length was read beforehand.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    // Pages see the type as a header too (fetch() reads it there).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void register_scheme(WebKitWebContext* context)
{
    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Module scripts are fetched in CORS mode, and local storage wants a secure origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace platform::gtk
