#include "tray/main_window.hpp"

#include "shell/tray.hpp"
#include "tray/close_to_tray.hpp"
#include "tray/tray.hpp"

namespace corvantis::tray {

void show_main_window(shell::App& app) {
  shell::Window* window = app.window(kMainWindow);
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  if (window.label() != kMainWindow) return;
  const auto close_to_tray = app.try_state<CloseToTray>();
  if (close_to_tray && !close_to_tray->load()) return;
  event.prevent_close();
  put_main_window_away(app, window);
}

void put_main_window_away(shell::App& app, shell::Window& window) {
  // Hidden, the window comes back only through the tray icon. While no panel shows that icon
  // (a desktop without a tray host), it is minimised instead, so the user can still reach it.
  const shell::TrayIcon* tray = app.tray_by_id(kTrayId);
  if (tray && tray->shown_by_a_host()) {
    window.hide();
    return;
  }
  // Minimised first, a hidden window is mapped straight into the taskbar.
  window.minimize();
  if (!window.is_visible()) window.show();
}

}  // namespace corvantis::tray
