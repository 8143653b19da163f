// A tray icon with a menu, as the desktop's panel shows it: a StatusNotifierItem on the session
// bus with its menu exported through dbusmenu. The panel's clicks come back as icon events and
// the menu's choices as menu events, both on the main thread.
//
// The item registers with the panel's watcher (org.kde.StatusNotifierWatcher) when there is one
// and again whenever a watcher appears later, so a desktop without a tray host is not an error;
// whether a host shows the icon is followed through the watcher's host signals and property, and
// reported to the program whenever it changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/context.hpp"

namespace shell {

class App;

struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

// A menu item; fails when the id is empty or the label is not UTF-8 text.
std::variant<TrayMenuItem, std::string> make_menu_item(std::string id, std::string label,
                                                       bool enabled);

struct TrayMenu {
  std::vector<TrayMenuItem> items;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  int x = 0;  // screen position the panel reports
  int y = 0;
};

class TrayIcon;
using TrayMenuHandler = std::function<void(App&, const std::string& item_id)>;
using TrayIconHandler = std::function<void(TrayIcon&, const TrayIconEvent&)>;
// Whether a host shows the icon (TrayIcon::shown_by_a_host) has a new answer.
using TrayHostHandler = std::function<void(TrayIcon&)>;

// The panel protocol's names, for whoever drives the item as a panel does.
inline constexpr const char* kTrayItemPath = "/StatusNotifierItem";
inline constexpr const char* kTrayMenuPath = "/MenuBar";
inline constexpr const char* kTrayItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kTrayWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kTrayWatcherPath = "/StatusNotifierWatcher";

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id);

  TrayIconBuilder& tooltip(std::string text);
  TrayIconBuilder& title(std::string text);
  TrayIconBuilder& menu(TrayMenu menu);
  // On (the default): a left click opens the menu. Off: it arrives as an icon event and only
  // a right click opens the menu.
  TrayIconBuilder& show_menu_on_left_click(bool on);
  TrayIconBuilder& on_menu_event(TrayMenuHandler handler);
  TrayIconBuilder& on_tray_icon_event(TrayIconHandler handler);
  // Called once whether a host shows the icon is first known, then at each change of it.
  TrayIconBuilder& on_host_change(TrayHostHandler handler);
  TrayIconBuilder& icon(Image image);

  // Exports the item on the session bus and keeps it in the app under its id until the app
  // ends. Fails with a text when there is no session bus or the item cannot be exported.
  std::optional<std::string> build(App& app);

 private:
  std::string id_;
  std::string tooltip_;
  std::optional<std::string> title_;
  std::optional<TrayMenu> menu_;
  bool show_menu_on_left_click_ = true;
  TrayMenuHandler on_menu_;
  TrayIconHandler on_icon_;
  TrayHostHandler on_host_;
  std::optional<Image> icon_;
};

class TrayIcon {
 public:
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  const std::string& id() const;
  App& app() const;
  // The well-known bus name the item is exported under.
  const std::string& bus_name() const;

  // Whether a host (a panel's tray) shows the icon now: a StatusNotifierWatcher is on the bus
  // and says that a host has registered with it. Followed live, as panels come and go.
  bool shown_by_a_host() const;

  // Replaces the menu; the panel sees the new items at once. A menu of the same items (the same
  // ids in the same order) keeps the exported items and changes only their labels and states,
  // so a panel's click on the menu it already holds still reaches its item. Fails with a text.
  std::optional<std::string> set_menu(TrayMenu menu);

 private:
  friend class TrayIconBuilder;
  struct Impl;
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
