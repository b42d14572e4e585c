/* The floor of the shell benchmark: the least a WebKitGTK window needs to
 * show the same export. Files are read from disk under the "floor" scheme;
 * no compression, no bridge, no injected scripts, no menu. "--automation"
 * lets WebKitWebDriver attach, as it does to the shell.
 *
 *   floor <export-dir> [--automation] */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static const char *root;
/* The one view, kept so that automation sessions are handed it instead of a new one. */
static WebKitWebView *view;

static void on_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || strcmp(path, "/") == 0) path = "/index.html";
  char *file = g_build_filename(root, path, NULL);
  gchar *contents = NULL;
  gsize length = 0;
  GError *error = NULL;
  /* A missing or unreadable file fails the request with GLib's error, which is freed here once
     finish_error has used it. */
  if (!g_file_get_contents(file, &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  /* The MIME type comes only from the path: "/app.js" gives text/javascript, "/icon-192"
     image/svg+xml, and any unmatched path, such as "/data.json", text/html. */
  const char *type = g_str_has_suffix(path, ".js") ? "text/javascript"
                     : g_str_has_suffix(path, ".css") ? "text/css"
                     : g_str_has_suffix(path, ".woff2") ? "font/woff2"
                     : g_str_has_suffix(path, ".svg") || g_str_has_prefix(path, "/icon") ? "image/svg+xml"
                     : "text/html";
  /* The stream takes contents and frees it with g_free, which is why contents is not freed on this
     path. */
  GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, type);
  g_object_unref(stream);
  g_free(file);
}

static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer data) {
  (void)session;
  (void)data;
  /* Every session gets the existing view, so WebDriver drives the window already on screen. */
  return view;
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer data) {
  (void)context;
  (void)data;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  /* gtk_init has already removed its own options from argv; with no export directory the process
     exits with status 2. */
  if (argc < 2) return 2;
  root = argv[1];
  gboolean automation = argc > 2 && strcmp(argv[2], "--automation") == 0;
  WebKitWebContext *context = webkit_web_context_new();
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  /* The scheme is registered as secure and CORS-enabled before any load, so pages served from it
     are treated as a secure context. */
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  webkit_web_context_register_uri_scheme(context, "floor", on_request, NULL, NULL);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
  /* is-controlled-by-automation is set at construction through g_object_new and follows the flag. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                      automation, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* A page's window.close() destroys the window, whose destroy signal then ends gtk_main. */
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_uri(view, "floor://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
