/* The baseline for the start-up benchmark: a bare GTK window with a WebKitGTK view that loads
 * the page's built files straight from disk (a plain custom scheme reading dist/, no
 * compression, no policy, no bridge), the least any web-view program must do.
 *   bare_webview <dist folder> [--hide-on-close]
 * With --hide-on-close, closing the window hides it as a tray program does (the footprint
 * benchmark measures the hidden state that way).
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *dist;

static const char *type_for(const char *path) {
  if (g_str_has_suffix(path, ".html")) return "text/html";
  if (g_str_has_suffix(path, ".js")) return "text/javascript";
  if (g_str_has_suffix(path, ".css")) return "text/css";
  if (g_str_has_suffix(path, ".svg")) return "image/svg+xml";
  if (g_str_has_suffix(path, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

static void answer(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || g_strcmp0(path, "/") == 0) path = "/index.html";
  g_autofree char *file = g_build_filename(dist, path, NULL);
  g_autofree char *contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(file, &contents, &length, NULL)) {
    g_free(file);
    file = g_build_filename(dist, "index.html", NULL);
    g_file_get_contents(file, &contents, &length, NULL);
    path = "/index.html";
  }
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(g_steal_pointer(&contents), (gssize)length, g_free);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, (gint64)length);
  webkit_uri_scheme_response_set_content_type(response, type_for(path));
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type_for(path));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 3 && g_strcmp0(argv[2], "--hide-on-close") == 0)) return 2;
  dist = argv[1];
  const gboolean hide_on_close = argc == 3;
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", answer, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 740);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (hide_on_close) g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
