/*
 * Answers requests on the app's custom scheme from a site table. Each request URI goes to serve,
 * whose status, content type, body and allowed origin become a WebKit response built over an
 * in-memory stream. The table is held by pointer, not copied, so it must outlive the web context
 * that uses it.
 */
#include "gtk/scheme_handler.h"

#include <libsoup/soup.h>

#include <string>

namespace shell::gtk {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* site = static_cast<const SiteTable*>(data);
  SiteResponse answer = serve(*site, webkit_uri_scheme_request_get_uri(request));

  // The body moves into GBytes without a copy.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // The allowed origin is sent as an HTTP header, so cross-origin fetches from pages follow the
  // table's answer.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(answer.allow_origin).c_str());
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Finishing hands the response to the request, so these unrefs drop only this function's own
  // references.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const SiteTable& site) {
  static constexpr const char* kScheme = "velvo";
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // No destroy notify is given, so the context never frees the table.
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, const_cast<SiteTable*>(&site), nullptr);
}

}  // namespace shell::gtk
