/*
 * Drives one GTK window together with the WebKit view it holds. Showing and hiding also act on the
 * page, so callers should go through these methods instead of the bare GTK calls. The results
 * differ in strength: show and hide read the widget's visible flag back, while minimizing only
 * reports that the request was made. Nothing here waits for the window manager or for a script to
 * finish.
 */
#include "shell/window.hpp"

#include <cstdio>
#include <string_view>

#include "shell/page_watch.hpp"
#include "shell/webview_footprint.hpp"

namespace shell {

// Takes a reference of its own on both objects; the caller's references stay the caller's.
Window::Window(std::string label, GtkWindow* window, WebKitWebView* web_view)
    : label_(std::move(label)),
      window_(GTK_WINDOW(g_object_ref(window))),
      web_view_(WEBKIT_WEB_VIEW(g_object_ref(web_view))) {}

bool Window::show() {
  // Brought back (a second start, the tray), the window must come with its page: one whose web
  // process ended for good, with the message about it still open, is loaded again.
  reload_ended_page(web_view_.get());
  gtk_widget_show(GTK_WIDGET(window_.get()));
  return gtk_widget_get_visible(GTK_WIDGET(window_.get()));
}

bool Window::hide() {
  gtk_widget_hide(GTK_WIDGET(window_.get()));
  // Out of sight the page keeps running (its connections, its notifications); what the engine
  // can rebuild when the window comes back need not be held meanwhile.
  release_rebuildable_memory(web_view_.get());
  return !gtk_widget_get_visible(GTK_WIDGET(window_.get()));
}

// The window manager decides, so is_minimized may still give the old answer right after this
// returns true.
bool Window::minimize() {
  gtk_window_iconify(window_.get());
  return true;
}

bool Window::unminimize() {
  gtk_window_deiconify(window_.get());
  return true;
}

bool Window::set_focus() {
  // Presenting a hidden window would also show it, bypassing the page reload in show, so a hidden
  // one is refused.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_.get()))) return false;
  gtk_window_present(window_.get());
  gtk_widget_grab_focus(GTK_WIDGET(web_view_.get()));
  return true;
}

bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_.get())); }

bool Window::is_minimized() const {
  // There is no GdkWindow until the widget is realized; until then the answer is false.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

std::optional<Theme> Window::theme() const {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_.get()));
  if (!settings) return std::nullopt;
  gboolean prefer_dark = FALSE;
  g_autofree gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  if (prefer_dark) return Theme::Dark;
  if (theme_name) {
    const std::string_view name(theme_name);
    // The suffix match is case-sensitive: "Adwaita-dark" is dark, "Adwaita-DARK" counts as light.
    if (name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark")) {
      return Theme::Dark;
    }
  }
  return Theme::Light;
}

bool Window::set_background_color(Rgba c) {
  // The provider is attached once; later calls reload it, replacing the previous colour instead of
  // stacking rules.
  if (!background_) {
    background_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_.get())),
                                   GTK_STYLE_PROVIDER(background_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", c.r, c.g,
                c.b, c.a / 255.0);
  return gtk_css_provider_load_from_data(background_.get(), css, -1, nullptr) != FALSE;
}

bool Window::set_web_view_background_color(Rgba c) {
  const GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  webkit_web_view_set_background_color(web_view_.get(), &rgba);
  return true;
}

void Window::set_icon(const Image& icon) {
  // A 32x32 icon must bring exactly 4096 bytes; otherwise the current icon stays. The cast keeps
  // the product from overflowing int.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4) {
    return;
  }
  // Copies the pixels, so the pixbuf can outlive the caller's image.
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  gtk_window_set_icon(window_.get(), pixbuf);
}

// Without a callback, the script's result and its errors go unreported. The text is read up to its
// first NUL.
void Window::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(web_view_.get(), script.c_str(), -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace shell
