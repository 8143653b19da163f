#include "tray/main_window.hpp"

#include "tray/close_to_tray.hpp"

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
  window.hide();
}

}  // namespace corvantis::tray
