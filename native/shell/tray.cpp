/*
 * Shows a tray icon by exporting a StatusNotifierItem object on the session bus, with its menu
 * served over dbusmenu or popped up as a GTK menu. The builder gathers the settings and exports
 * the icon, and the app receives it only if that succeeds. Afterwards D-Bus callbacks drive it:
 * the name and watcher callbacks announce the icon to the panel and track whether a host shows it,
 * while method calls and menu clicks end in the handlers. The callbacks hold a raw pointer to the
 * Impl, so its destructor has to detach them.
 */
#include "shell/tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "shell/app.hpp"
#include "platform/gobject_ptr.hpp"

namespace shell {
namespace {

// The interface the item is registered with. A property declared here needs a branch in
// on_property, which answers other names with an error, and a method whose arguments are to be
// used needs one in on_method.
constexpr const char* kItemXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Shared by the icons of the process, so that each gets a bus name of its own.
std::atomic<unsigned> next_item_number{1};

// dbusmenu reads '_' as the mark of an access key; doubled, it shows as itself.
std::string dbusmenu_label(const std::string& label) {
  // "save_as" becomes "save__as".
  std::string out;
  for (char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// An empty array has no element to take its type from, so the type is given outright.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The icon as the protocol wants it: ARGB32 in network byte order, one entry per size.
GVariant* pixmaps_of(const std::optional<Image>& icon) {
  // The pixel data must be exactly four bytes per pixel, 16 bytes for a 2 by 2 icon. Anything else
  // is answered as no icon, so the loop and the declared size always agree with the buffer. The
  // cast comes first so that the product is computed in size_t rather than int.
  if (!icon || icon->width <= 0 || icon->height <= 0 ||
      icon->rgba.size() != static_cast<size_t>(icon->width) * icon->height * 4) {
    return empty_pixmaps();
  }
  std::vector<uint8_t> argb(icon->rgba.size());
  // Moves alpha to the front: the bytes R, G, B, A become A, R, G, B. Writing single bytes gives
  // network order whatever the machine's own order is.
  for (size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
    argb[i] = icon->rgba[i + 3];
    argb[i + 1] = icon->rgba[i];
    argb[i + 2] = icon->rgba[i + 1];
    argb[i + 3] = icon->rgba[i + 2];
  }
  // The variant copies the bytes, so `argb` may go at the end of the function. The floating
  // references of `bytes` and `entry` are taken over by the variants built around them.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* entry = g_variant_new("(ii@ay)", icon->width, icon->height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &entry, 1);
}

}  // namespace

// The state behind one icon. Its address is handed to D-Bus, dbusmenu and GTK callbacks as their
// user data, so it must not move while they are connected; TrayIcon holds it by unique_ptr.
struct TrayIcon::Impl {
  App* app = nullptr;
  TrayIcon* owner = nullptr;
  std::string id;
  std::string tooltip;
  std::string title;
  std::optional<Image> icon;
  TrayMenu menu;
  bool show_menu_on_left_click = true;
  TrayMenuHandler on_menu;
  TrayIconHandler on_icon;
  TrayHostHandler on_host;

  platform::GObjectPtr<GDBusConnection> bus;
  std::string bus_name;
  guint object_id = 0;
  guint owner_id = 0;
  guint watcher_id = 0;
  guint host_signals_id = 0;
  // The icon can be announced only while both this and `watcher_present` hold, and either may
  // become true first.
  bool name_owned = false;
  bool watcher_present = false;
  bool host_registered = false;
  std::optional<bool> host_reported;              // the last answer given to `on_host`
  platform::GObjectPtr<GCancellable> host_query;  // the pending question to the watcher, if any
  platform::GObjectPtr<DbusmenuServer> menu_server;
  // The exported items of `menu`, in its order; their dbusmenu ids are what a panel clicks.
  std::vector<platform::GObjectPtr<DbusmenuMenuitem>> menu_items;
  platform::GObjectPtr<GtkWidget> popup;  // the menu shown for a ContextMenu call

  // The body runs before the members are destroyed, so `bus` is still there for the calls that
  // need it. An id of 0 means that step was never reached, which happens when export_item fails
  // part way.
  ~Impl() {
    if (host_query) g_cancellable_cancel(host_query.get());
    if (host_signals_id) g_dbus_connection_signal_unsubscribe(bus.get(), host_signals_id);
    if (watcher_id) g_bus_unwatch_name(watcher_id);
    if (owner_id) g_bus_unown_name(owner_id);
    if (object_id) g_dbus_connection_unregister_object(bus.get(), object_id);
    if (popup) gtk_widget_destroy(popup.get());
  }

  // Answers an error text, or nothing on success. The object is registered before the bus name is
  // requested, so a panel that learns of the name finds the object behind it. The name and watcher
  // callbacks arrive later from the main loop, not during these calls.
  std::optional<std::string> export_item() {
    g_autoptr(GError) error = nullptr;
    bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
      return std::string("the tray icon cannot be shown: no session bus: ") +
             (error ? error->message : "unknown error");
    }
    // Parsed once and never freed, as every icon registers with the same interface description.
    // The vtable has no setter because the properties are all read-only.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    static const GDBusInterfaceVTable vtable{&Impl::on_method, &Impl::on_property, nullptr, {}};
    object_id = g_dbus_connection_register_object(bus.get(), kTrayItemPath, node->interfaces[0],
                                                  &vtable, this, nullptr, &error);
    if (!object_id) {
      return std::string("the tray icon cannot be exported: ") +
             (error ? error->message : "unknown error");
    }
    menu_server.reset(dbusmenu_server_new(kTrayMenuPath));
    set_root();

    // The process id and the counter make the name unique: the second icon of process 4321 is
    // "org.kde.StatusNotifierItem-4321-2".
    bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
               std::to_string(next_item_number++);
    // Owning the name and seeing the watcher can happen in either order. Both callbacks try to
    // register, and the attempt that finds both conditions met goes through.
    owner_id = g_bus_own_name_on_connection(
        bus.get(), bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer self) {
          auto* impl = static_cast<Impl*>(self);
          impl->name_owned = true;
          impl->register_with_watcher();
        },
        +[](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<Impl*>(self)->name_owned = false;
        },
        this, nullptr);
    watcher_id = g_bus_watch_name_on_connection(
        bus.get(), kTrayWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          auto* impl = static_cast<Impl*>(self);
          impl->watcher_present = true;
          impl->register_with_watcher();
          impl->ask_for_host();
        },
        +[](GDBusConnection*, const gchar*, gpointer self) {
          // Losing the watcher is an answer in itself, so it is reported at once without a
          // question. Clearing `host_registered` keeps an old answer from counting when a new
          // watcher appears.
          auto* impl = static_cast<Impl*>(self);
          impl->watcher_present = false;
          impl->host_registered = false;
          impl->host_settled();
        },
        this, nullptr);
    // Hosts come and go while the watcher stays: its signals say when, its property says
    // whether one is left.
    host_signals_id = g_dbus_connection_signal_subscribe(
        bus.get(), nullptr, nullptr, nullptr, kTrayWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
            const gchar* signal, GVariant*, gpointer self) {
          const std::string_view name(signal);
          const std::string_view from(interface);
          // The subscription filters by object path alone, so other signals sent from that path
          // arrive here too and must be sorted out by interface and name.
          if ((from == kTrayWatcherName && (name == "StatusNotifierHostRegistered" ||
                                            name == "StatusNotifierHostUnregistered")) ||
              (from == "org.freedesktop.DBus.Properties" && name == "PropertiesChanged")) {
            static_cast<Impl*>(self)->ask_for_host();
          }
        },
        this, nullptr);
    return std::nullopt;
  }

  // Reads the watcher's IsStatusNotifierHostRegistered. A watcher that cannot tell is taken to
  // serve a host, as watchers normally run inside one.
  void ask_for_host() {
    if (!watcher_present) return;
    // Only the newest question counts. Without the cancel, a slow answer to an earlier one could
    // arrive last and overwrite the newer state.
    if (host_query) g_cancellable_cancel(host_query.get());
    host_query.reset(g_cancellable_new());
    g_dbus_connection_call(
        bus.get(), kTrayWatcherName, kTrayWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kTrayWatcherName, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, host_query.get(),
        +[](GObject* source, GAsyncResult* result, gpointer self) {
          g_autoptr(GError) error = nullptr;
          g_autoptr(GVariant) reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          // Must stay ahead of any use of `self`: the destructor cancels the pending question too,
          // and by the time this callback runs the Impl may be gone.
          if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          auto* impl = static_cast<Impl*>(self);
          // Stays true when the call fails, runs past its 5000 ms or returns something other than
          // a boolean.
          bool registered = true;
          if (reply) {
            g_autoptr(GVariant) value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
              registered = g_variant_get_boolean(value);
            }
          }
          // The watcher may have left the bus while its answer was under way, so the flag is
          // tested again.
          impl->host_registered = impl->watcher_present && registered;
          impl->host_settled();
        },
        this);
  }

  // Called where the answer to whether a host shows the icon is settled: no watcher, or the
  // watcher's own answer. A watcher that has just appeared is not an answer yet.
  void host_settled() {
    const bool shown = watcher_present && host_registered;
    // Before the first answer `host_reported` is empty and equals neither true nor false, so the
    // first answer is reported even when it is "not shown". Later ones are reported only when they
    // differ from the last.
    if (host_reported == shown) return;
    host_reported = shown;
    if (on_host) on_host(*owner);
  }

  // The panel may be restarted or arrive after us: every watcher that appears hears of us.
  void register_with_watcher() {
    // Called when the name is acquired and when a watcher appears; whichever comes first returns
    // here. The call is sent without a callback, so a refusal goes unnoticed.
    if (!name_owned || !watcher_present) return;
    g_dbus_connection_call(bus.get(), kTrayWatcherName, kTrayWatcherPath, kTrayWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // Rebuilds the exported menu from `menu`, which must already hold the new items. Afterwards
  // `menu_items[i]` belongs to `menu.items[i]`, and change_menu relies on that pairing.
  void set_root() {
    platform::GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
    menu_items.clear();
    for (const auto& item : menu.items) {
      platform::GObjectPtr<DbusmenuMenuitem> child(dbusmenu_menuitem_new());
      show_item(child.get(), item);
      dbusmenu_menuitem_property_set_bool(child.get(), DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
      // The exported item carries its own copy of the id, freed along with it, so the click
      // handler does not depend on the strings in `menu`.
      g_object_set_data_full(G_OBJECT(child.get()), "shell-item-id", g_strdup(item.id.c_str()),
                             g_free);
      g_signal_connect(child.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* mi, guint, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         const auto* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(mi), "shell-item-id"));
                         if (id) impl->menu_chosen(id);
                       }),
                       this);
      dbusmenu_menuitem_child_append(root.get(), child.get());
      // Comes after the append because the move leaves `child` empty.
      menu_items.push_back(std::move(child));
    }
    dbusmenu_server_set_root(menu_server.get(), root.get());
  }

  // Sets just what may change while an item stays in place, so that set_root and change_menu share
  // it.
  static void show_item(DbusmenuMenuitem* exported, const TrayMenuItem& item) {
    dbusmenu_menuitem_property_set(exported, DBUSMENU_MENUITEM_PROP_LABEL,
                                   dbusmenu_label(item.label).c_str());
    dbusmenu_menuitem_property_set_bool(exported, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
  }

  // A new root gives every item a new dbusmenu id and the panel a new layout to fetch; until it
  // has, its clicks name ids that are gone and are lost. The same items (ids in the same order)
  // are therefore kept, and only their labels and states change, which the panel hears of as
  // property updates of the items it holds.
  void change_menu(TrayMenu next) {
    // The sizes are compared first, which keeps std::equal from reading past the shorter list.
    // Renaming "show" from "Show" to "Hide" keeps the items; swapping "show" and "quit" builds a
    // new root.
    const bool same_items =
        next.items.size() == menu.items.size() &&
        std::equal(next.items.begin(), next.items.end(), menu.items.begin(),
                   [](const TrayMenuItem& a, const TrayMenuItem& b) { return a.id == b.id; });
    // Must precede set_root, which reads the items from `menu`.
    menu = std::move(next);
    if (!same_items) return set_root();
    for (size_t i = 0; i < menu.items.size(); ++i) show_item(menu_items[i].get(), menu.items[i]);
  }

  // Clicks from the panel's dbusmenu and from the GTK popup both end here, so the handler cannot
  // tell them apart.
  void menu_chosen(const std::string& item_id) {
    if (on_menu) on_menu(*app, item_id);
  }

  void icon_event(MouseButton button, int x, int y) {
    if (!on_icon) return;
    // The panel's call stands for a whole click, with no separate press and release. The handler
    // therefore gets two events at the same position, down and then up.
    for (auto state : {MouseButtonState::Down, MouseButtonState::Up}) {
      on_icon(*owner, TrayIconEvent{TrayIconEvent::Kind::Click, button, state, x, y});
    }
  }

  // For panels that ask the item to show its own menu rather than reading it over dbusmenu:
  // shown at the screen position the panel gives.
  void pop_up_menu(int x, int y) {
    // Only one popup exists at a time. The last one is kept after it closes and is destroyed here
    // or in the destructor.
    if (popup) gtk_widget_destroy(popup.get());
    // A new GTK widget has a floating reference; sinking it gives `popup` a reference of its own.
    popup.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    GtkMenuShell* items = GTK_MENU_SHELL(popup.get());
    for (const auto& item : menu.items) {
      // This constructor takes the label literally, so underscores need no doubling as they do for
      // dbusmenu.
      GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      g_object_set_data_full(G_OBJECT(widget), "shell-item-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                         const auto* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(mi), "shell-item-id"));
                         if (id) static_cast<Impl*>(self)->menu_chosen(id);
                       }),
                       this);
      gtk_menu_shell_append(items, widget);
      gtk_widget_show(widget);
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    if (!display || !screen) return;
    GdkWindow* root = gdk_screen_get_root_window(screen);
    // GTK places and grabs a popup from the event that opened it; the panel's call is that
    // event, so one stands in for it.
    g_autoptr(GdkEvent) trigger = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event drops a reference to its window, so it is given one of its own; otherwise
    // the root window would lose a reference with each popup.
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 3;
    trigger->button.x_root = x;
    trigger->button.y_root = y;
    // A hand-made event has no device, and GTK looks to the event for the pointer it should grab.
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
      gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
    }
    // A rectangle of one pixel, with both anchors at the north-west, puts the menu's top left
    // corner on the given point.
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup.get()), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const std::string name(method);
    gint x = 0, y = 0;
    // Only these three methods take two integers. Scroll has an integer and a string, which this
    // format would not fit; it is answered below and otherwise ignored.
    if (name == "Activate" || name == "ContextMenu" || name == "SecondaryActivate") {
      g_variant_get(parameters, "(ii)", &x, &y);
    }
    // Answer first: a handler may end the program.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      // With the menu on left click the handler gets no icon event for it. The ItemIsMenu property
      // reports the same flag, so the panel and this branch agree.
      if (impl->show_menu_on_left_click) {
        impl->pop_up_menu(x, y);
      } else {
        impl->icon_event(MouseButton::Left, x, y);
      }
    } else if (name == "ContextMenu") {
      // The event goes out before the menu is built, so a handler that changes the menu right away
      // sees the change in this popup.
      impl->icon_event(MouseButton::Right, x, y);
      impl->pop_up_menu(x, y);
    } else if (name == "SecondaryActivate") {
      impl->icon_event(MouseButton::Middle, x, y);
    }
  }

  // Reads the current fields at each request, so nothing has to be kept in step with them. A null
  // return must come with `error` set, as the last lines do for an unknown name.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError** error, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const std::string name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(impl->id.c_str());
    if (name == "Title") return g_variant_new_string(impl->title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps_of(impl->icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      // The four fields are icon name, pixmaps, title and text; the tooltip goes in as the title.
      // The "@" inserts an already built variant.
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), impl->tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(impl->show_menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(kTrayMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }
};

// Answers the item, or an error text when the id is empty or the label is not valid UTF-8. Labels
// are later passed on as C strings, where a zero byte would cut "ab\0cd" down to "ab".
std::variant<TrayMenuItem, std::string> make_menu_item(std::string id, std::string label,
                                                       bool enabled) {
  if (id.empty()) return std::string("a menu item needs an id");
  if (!g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr) ||
      label.find('\0') != std::string::npos) {
    return "the label of menu item `" + id + "` is not text";
  }
  return TrayMenuItem{std::move(id), std::move(label), enabled};
}

// The setters only store values and return the builder for chaining; nothing reaches the bus
// before build.
TrayIconBuilder::TrayIconBuilder(std::string id) : id_(std::move(id)) {}
TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
  tooltip_ = std::move(text);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::title(std::string text) {
  title_ = std::move(text);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::menu(TrayMenu menu) {
  menu_ = std::move(menu);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::show_menu_on_left_click(bool on) {
  show_menu_on_left_click_ = on;
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_menu_event(TrayMenuHandler handler) {
  on_menu_ = std::move(handler);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconHandler handler) {
  on_icon_ = std::move(handler);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::on_host_change(TrayHostHandler handler) {
  on_host_ = std::move(handler);
  return *this;
}
TrayIconBuilder& TrayIconBuilder::icon(Image image) {
  icon_ = std::move(image);
  return *this;
}

// Answers an error text, or nothing on success. The settings are copied rather than moved, so the
// builder keeps them after the call.
std::optional<std::string> TrayIconBuilder::build(App& app) {
  if (app.tray_by_id(id_)) return "a tray icon with id `" + id_ + "` already exists";
  auto impl = std::make_unique<TrayIcon::Impl>();
  impl->app = &app;
  impl->id = id_;
  impl->tooltip = tooltip_;
  // An unset title falls back to the product name, while one set to an empty text stays empty.
  impl->title = title_.value_or(app.context().config.product_name);
  impl->icon = icon_;
  impl->menu = menu_.value_or(TrayMenu{});
  impl->show_menu_on_left_click = show_menu_on_left_click_;
  impl->on_menu = on_menu_;
  impl->on_icon = on_icon_;
  impl->on_host = on_host_;
  std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(impl)));
  // On failure `tray` is destroyed on return, and the Impl's destructor undoes whatever had been
  // exported by then.
  if (auto error = tray->impl_->export_item()) return error;
  app.add_tray(std::move(tray));
  return std::nullopt;
}

// Sets `owner` before build calls export_item, since the icon and host handlers are given
// `*owner`.
TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }
TrayIcon::~TrayIcon() = default;

const std::string& TrayIcon::id() const { return impl_->id; }
App& TrayIcon::app() const { return *impl_->app; }
const std::string& TrayIcon::bus_name() const { return impl_->bus_name; }
// The same condition that host_settled reports, so a host handler that asks here gets the state it
// was called for.
bool TrayIcon::shown_by_a_host() const { return impl_->watcher_present && impl_->host_registered; }

std::optional<std::string> TrayIcon::set_menu(TrayMenu menu) {
  // The server is created part way through export_item; before that there is no exported menu to
  // change.
  if (!impl_->menu_server) return std::string("the tray icon is not exported");
  impl_->change_menu(std::move(menu));
  return std::nullopt;
}

}  // namespace shell
