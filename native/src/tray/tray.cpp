/*
 * Builds the tray icon and its menu, and reacts to what happens on them. build_tray registers
 * three handlers with the builder; they act on the main window through the functions of
 * main_window.hpp or end the program. build_tray and tray_labels share build_tray_menu, and
 * tray_labels finds the icon again by kTrayId, so it works only after build_tray has succeeded.
 */
#include "tray/tray.hpp"

#include "context/app_icons.hpp"
#include "tray/main_window.hpp"

namespace corvantis::tray {

std::variant<shell::TrayMenu, std::string> build_tray_menu(shell::App&,
                                                           const std::string& open_label,
                                                           const std::string& quit_label) {
  shell::TrayMenu menu;
  for (const auto& [id, label] : {std::pair{kOpenItem, &open_label}, {kQuitItem, &quit_label}}) {
    auto item = shell::make_menu_item(std::string(id), *label, true);
    // One failed item drops the whole menu, so a caller gets both items or an error.
    if (auto* error = std::get_if<std::string>(&item)) return *error;
    menu.items.push_back(std::move(std::get<shell::TrayMenuItem>(item)));
  }
  return menu;
}

std::optional<std::string> build_tray(shell::App& app) {
  auto menu = build_tray_menu(app, std::string(kDefaultOpenLabel), std::string(kDefaultQuitLabel));
  if (auto* error = std::get_if<std::string>(&menu)) return *error;

  shell::TrayIconBuilder builder{std::string(kTrayId)};
  // A left click opens no menu, which leaves it to on_tray_icon_event to show the window.
  builder.tooltip(std::string(kTrayTooltip))
      .menu(std::move(std::get<shell::TrayMenu>(menu)))
      .show_menu_on_left_click(false)
      .on_menu_event(&on_tray_menu_event)
      .on_tray_icon_event(&on_tray_icon_event)
      .on_host_change(&on_tray_host_change);
  if (auto icon = context::app_icon(kTrayIconSize)) {
    builder.icon(std::move(*icon));
  } else if (const auto& fallback = app.context().default_window_icon) {
    builder.icon(*fallback);
  }
  return builder.build(app);
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == kOpenItem) {
    show_main_window(app);
  } else if (id == kQuitItem) {
    app.exit(0);
  }
}

void on_tray_icon_event(shell::TrayIcon& tray, const shell::TrayIconEvent& event) {
  // Acting on the release alone, and not on the press as well, shows the window once per click.
  if (event.kind == shell::TrayIconEvent::Kind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::MouseButtonState::Up) {
    show_main_window(tray.app());
  }
}

void on_tray_host_change(shell::TrayIcon& tray) {
  if (tray.shown_by_a_host()) return;
  shell::App& app = tray.app();
  shell::Window* window = app.window(kMainWindow);
  // With no host, put_main_window_away takes its minimising branch, which maps the hidden window
  // into the taskbar.
  if (window && !window->is_visible()) put_main_window_away(app, *window);
}

std::optional<std::string> tray_labels(shell::App& app, const std::string& open,
                                       const std::string& quit) {
  shell::TrayIcon* tray = app.tray_by_id(kTrayId);
  if (!tray) return std::string(kNoTrayIcon);
  auto menu = build_tray_menu(app, open, quit);
  if (auto* error = std::get_if<std::string>(&menu)) return *error;
  return tray->set_menu(std::move(std::get<shell::TrayMenu>(menu)));
}

}  // namespace corvantis::tray
