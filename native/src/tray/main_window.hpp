// The main window's show rule and its close rule.
#pragma once

#include <string_view>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace corvantis::tray {

inline constexpr std::string_view kMainWindow = "main";

// Unminimizes, shows and focuses window "main" when it exists; each failure is ignored.
void show_main_window(shell::App& app);

// A close request of "main" puts it away (put_main_window_away), unless CloseToTray is false:
// then the close goes on and, as it is the only window, the program ends with exit code 0.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// Takes window "main" out of sight while keeping a way back to it: hides it while a tray host
// shows the icon that brings it back, and otherwise minimises it (a hidden window is shown
// minimised), so the user can still reach it.
void put_main_window_away(shell::App& app, shell::Window& window);

}  // namespace corvantis::tray
