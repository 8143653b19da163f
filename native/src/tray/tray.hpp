// The tray icon "main" with its two-item menu: Open brings the main window back, Quit ends the
// program; a left click on the icon shows the window. The page relabels the menu in its own
// language through the command `tray_labels`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace corvantis::tray {

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kQuitItem = "quit";
inline constexpr std::string_view kDefaultOpenLabel = "Open Corvantis";
inline constexpr std::string_view kDefaultQuitLabel = "Quit";
inline constexpr std::string_view kTrayTooltip = "Corvantis";
inline constexpr std::string_view kNoTrayIcon = "no tray icon";
inline constexpr int kTrayIconSize = 16;

// Creates the tray icon with the default labels; the error of the menu or the tray otherwise.
std::optional<std::string> build_tray(shell::App& app);

// The menu: "open" then "quit", both enabled, no accelerators; or the first item's error.
std::variant<shell::TrayMenu, std::string> build_tray_menu(shell::App& app,
                                                           const std::string& open_label,
                                                           const std::string& quit_label);

// "open" shows the main window, "quit" ends the program with exit code 0; other ids do nothing.
void on_tray_menu_event(shell::App& app, const std::string& id);

// Only the left button going up shows the main window.
void on_tray_icon_event(shell::TrayIcon& tray, const shell::TrayIconEvent& event);

// While no host shows the icon, a hidden main window is shown minimised: nothing else on screen
// would bring it back.
void on_tray_host_change(shell::TrayIcon& tray);

// Puts new labels on the menu. Fails with "no tray icon" without the icon, or with the menu's
// or the tray's error; the old menu stays on any failure.
std::optional<std::string> tray_labels(shell::App& app, const std::string& open,
                                       const std::string& quit);

}  // namespace corvantis::tray
