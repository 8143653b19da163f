// A native window with one web view, created from a window description. Lives on the main
// thread. Operations answer whether they worked; callers decide whether that matters.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/context.hpp"
#include "platform/gobject_ptr.hpp"

namespace shell {

enum class Theme { Light, Dark };

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0xFF;
};

// An event of a window. A close request can be prevented by the listener.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  Kind kind;
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

class Window {
 public:
  // Holds a reference of its own to the window and the web view.
  Window(std::string label, GtkWindow* window, WebKitWebView* web_view);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_.get(); }
  WebKitWebView* web_view() const { return web_view_.get(); }

  // Shows the window; a page whose web process ended for good is loaded again (page_watch).
  bool show();
  bool hide();
  bool minimize();
  bool unminimize();
  bool set_focus();
  bool is_visible() const;
  bool is_minimized() const;

  // The window's theme, from the desktop's GTK settings; nothing when it cannot be told.
  std::optional<Theme> theme() const;
  bool set_background_color(Rgba colour);                 // the window itself
  bool set_web_view_background_color(Rgba colour);        // the web view behind the page
  void set_icon(const Image& icon);

  // Runs a script in the page (main thread only).
  void eval(const std::string& script);

 private:
  std::string label_;
  platform::GObjectPtr<GtkWindow> window_;
  platform::GObjectPtr<WebKitWebView> web_view_;
  platform::GObjectPtr<GtkCssProvider> background_;
};

}  // namespace shell
