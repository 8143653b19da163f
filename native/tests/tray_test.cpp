// The tray icon driven the way a desktop panel drives it: a StatusNotifierWatcher on the bus
// that the item registers with, then D-Bus calls on the item (Activate, ContextMenu) and on its
// dbusmenu (GetLayout, Event "clicked").
#include "tray/tray.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "app/command_table.hpp"
#include "support/app_harness.hpp"
#include "support/bus_peer.hpp"
#include "support/private_desktop.hpp"
#include "tray/close_to_tray.hpp"
#include "tray/main_window.hpp"

namespace {

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

using nlohmann::json;
using test_support::AppHarness;
using test_support::eventually;

constexpr const char* kWatcherXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  </interface>
</node>)XML";

struct MenuEntry {
  int id;
  std::string label;
  bool enabled = true;
};

// A menu as GetLayout answers it: the layout revision and the root's items.
struct MenuLayout {
  guint32 revision = 0;
  std::vector<MenuEntry> entries;
};

std::vector<int> ids_of(const MenuLayout& menu) {
  std::vector<int> ids;
  for (const auto& entry : menu.entries) ids.push_back(entry.id);
  return ids;
}

// A panel: the watcher that items register with, and the calls a panel makes on them.
class Panel {
 public:
  // `with_host`: whether a host (the panel's tray) has registered with the watcher.
  void appear(bool with_host = true) {
    host_ = with_host;
    peer_.export_object(
        kWatcherXml, shell::kTrayWatcherPath,
        [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
          if (method == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            std::lock_guard guard(mutex_);
            items_.emplace_back(service);
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [this](const std::string& property) -> GVariant* {
          if (property != "IsStatusNotifierHostRegistered") return nullptr;
          return g_variant_new_boolean(host_.load());
        });
    ASSERT_TRUE(peer_.own_name(shell::kTrayWatcherName));
  }

  // A host registers with the watcher, or the last one leaves it, as the watcher announces.
  void host(bool registered) {
    host_ = registered;
    peer_.emit_signal(
        shell::kTrayWatcherPath, shell::kTrayWatcherName,
        registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered");
  }

  // The item that registered last, once one has.
  std::string item() {
    std::string found;
    eventually([&] {
      std::lock_guard guard(mutex_);
      if (!items_.empty()) found = items_.back();
      return !found.empty();
    });
    return found;
  }

  GVariant* property(const std::string& item, const char* name) {
    g_autoptr(GVariant) reply =
        peer_.call(item, shell::kTrayItemPath, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", shell::kTrayItemInterface, name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    return value;
  }

  bool item_call(const std::string& item, const char* method, GVariant* parameters) {
    std::string error;
    g_autoptr(GVariant) reply = peer_.call(item, shell::kTrayItemPath, shell::kTrayItemInterface,
                                           method, parameters, &error);
    EXPECT_TRUE(reply) << method << ": " << error;
    return reply != nullptr;
  }

  std::string menu_path(const std::string& item) {
    g_autoptr(GVariant) menu = property(item, "Menu");
    return menu ? g_variant_get_string(menu, nullptr) : "";
  }

  // The item's menu as the panel shows it. The panel follows the item's LayoutUpdated signal
  // from the first look on, and fetches the layout again (GetLayout) while the item has
  // announced a newer revision than the one fetched: what is clicked is the menu the item has.
  MenuLayout layout(const std::string& item) {
    const std::string path = follow_menu(item);
    MenuLayout held;
    eventually([&] {
      auto fetched = fetch_layout(item, path);
      if (!fetched) return false;
      held = std::move(*fetched);
      return held.revision >= announced_revision(item);
    });
    return held;
  }

  // The newest layout revision the item has announced with LayoutUpdated since the panel began
  // to follow its menu; 0 before any.
  guint32 announced_revision(const std::string& item) {
    std::lock_guard guard(mutex_);
    const auto found = menus_.find(item);
    return found == menus_.end() ? 0 : found->second.announced;
  }

  std::vector<std::string> labels(const std::string& item) {
    std::vector<std::string> out;
    for (const auto& entry : layout(item).entries) out.push_back(entry.label);
    return out;
  }

  // Clicks the menu entry at `position` of the menu the item has, as the panel does when the
  // user picks it.
  bool click(const std::string& item, size_t position) {
    const auto menu = layout(item);
    if (position >= menu.entries.size()) {
      ADD_FAILURE() << "the menu has no entry " << position;
      return false;
    }
    std::string error;
    g_autoptr(GVariant) reply = peer_.call(
        item, menu_path(item), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", menu.entries[position].id, "clicked", g_variant_new_int32(0), 0u),
        &error);
    EXPECT_TRUE(reply) << error << " (clicked in layout revision " << menu.revision
                       << "; the item has announced revision " << announced_revision(item) << ")";
    return reply != nullptr;
  }

  test_support::BusPeer& peer() { return peer_; }

 private:
  // Starts following the LayoutUpdated signal of the item's menu, once per item; its path.
  std::string follow_menu(const std::string& item) {
    {
      std::lock_guard guard(mutex_);
      if (const auto found = menus_.find(item); found != menus_.end()) return found->second.path;
    }
    const std::string path = menu_path(item);
    const std::string owner = peer_.name_owner(item);
    {
      std::lock_guard guard(mutex_);
      menus_[item].path = path;
    }
    if (owner.empty()) return path;
    peer_.subscribe_signal(owner, path, "com.canonical.dbusmenu", "LayoutUpdated",
                           [this, item](GVariant* parameters) {
                             guint32 revision = 0;
                             gint32 parent = 0;
                             g_variant_get(parameters, "(ui)", &revision, &parent);
                             std::lock_guard guard(mutex_);
                             auto& menu = menus_[item];
                             menu.announced = std::max(menu.announced, revision);
                           });
    return path;
  }

  std::optional<MenuLayout> fetch_layout(const std::string& item, const std::string& path) {
    g_autoptr(GVariant) reply =
        peer_.call(item, path, "com.canonical.dbusmenu", "GetLayout",
                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return std::nullopt;
    MenuLayout layout;
    g_variant_get_child(reply, 0, "u", &layout.revision);
    g_autoptr(GVariant) root = g_variant_get_child_value(reply, 1);
    g_autoptr(GVariant) children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
      g_autoptr(GVariant) child = g_variant_get_variant(boxed);
      gint32 id = 0;
      g_variant_get_child(child, 0, "i", &id);
      g_autoptr(GVariant) properties = g_variant_get_child_value(child, 1);
      const gchar* label = nullptr;
      g_variant_lookup(properties, "label", "&s", &label);
      gboolean enabled = TRUE;  // left out while it has its default
      g_variant_lookup(properties, "enabled", "b", &enabled);
      layout.entries.push_back({id, label ? label : "", enabled != FALSE});
    }
    return layout;
  }

  struct FollowedMenu {
    std::string path;
    guint32 announced = 0;
  };

  std::atomic<bool> host_{true};
  std::mutex mutex_;
  std::vector<std::string> items_;
  std::map<std::string, FollowedMenu> menus_;
  // Last, so that it goes first: its thread, which runs the handlers above, ends before the
  // state they touch.
  test_support::BusPeer peer_;
};

void configure_program(shell::Builder& builder) {
  builder.manage(std::make_shared<corvantis::tray::CloseToTray>(true));
  builder.invoke_handler(&corvantis::app::dispatch_command);
  builder.on_window_event(&corvantis::tray::handle_window_event);
}

std::optional<std::string> setup_tray(shell::App& app) { return corvantis::tray::build_tray(app); }

bool main_visible(AppHarness& h) {
  return h.on_main([&] { return h.app().window("main")->is_visible(); });
}

// The labels of the popup menu the item showed for a ContextMenu call; the menu is closed as
// a click elsewhere would close it.
std::vector<std::string> close_popup_menus() {
  std::vector<std::string> labels;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_visible(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next) {
      labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
    }
    g_list_free(items);
    gtk_menu_popdown(GTK_MENU(child));
  }
  g_list_free(toplevels);
  return labels;
}

void hide_main(AppHarness& h) {
  h.on_main([&] { h.app().window("main")->hide(); });
  ASSERT_FALSE(main_visible(h));
}

bool shown_by_a_host(AppHarness& h) {
  return h.on_main([&] { return h.app().tray_by_id("main")->shown_by_a_host(); });
}

TEST(Tray, PanelShowsTheWindowAndRelabelsTheMenu) {
  const int code = AppHarness::run(
      &configure_program, &setup_tray,
      [](AppHarness& h) {
        // Started hidden with no panel to show its icon, the window was shown minimised.
        ASSERT_TRUE(eventually([&] { return main_visible(h); }));
        // The panel arrives after the program: the item registers with it then.
        Panel panel;
        panel.appear();
        const std::string item = panel.item();
        ASSERT_FALSE(item.empty()) << "the tray icon never registered with the watcher";
        ASSERT_TRUE(eventually([&] { return shown_by_a_host(h); }));
        hide_main(h);

        g_autoptr(GVariant) is_menu = panel.property(item, "ItemIsMenu");
        ASSERT_TRUE(is_menu);
        EXPECT_FALSE(g_variant_get_boolean(is_menu));
        g_autoptr(GVariant) tooltip = panel.property(item, "ToolTip");
        ASSERT_TRUE(tooltip);
        const gchar* tooltip_title = nullptr;
        g_variant_get_child(tooltip, 2, "&s", &tooltip_title);
        EXPECT_STREQ(tooltip_title, "Corvantis");
        g_autoptr(GVariant) pixmaps = panel.property(item, "IconPixmap");
        ASSERT_TRUE(pixmaps);
        ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
        gint32 width = 0, height = 0;
        g_autoptr(GVariant) argb = nullptr;
        g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &argb);
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 16);
        EXPECT_EQ(g_variant_get_size(argb), 16u * 16u * 4u);

        EXPECT_EQ(panel.labels(item), (std::vector<std::string>{"Open Corvantis", "Quit"}));
        const MenuLayout first = panel.layout(item);
        EXPECT_FALSE(main_visible(h));

        // A right click opens the menu and a middle click does nothing: the window stays hidden.
        panel.item_call(item, "ContextMenu", g_variant_new("(ii)", 10, 10));
        panel.item_call(item, "SecondaryActivate", g_variant_new("(ii)", 10, 10));
        EXPECT_FALSE(main_visible(h));
        EXPECT_EQ(h.on_main(&close_popup_menus),
                  (std::vector<std::string>{"Open Corvantis", "Quit"}));

        // A left click shows it.
        panel.item_call(item, "Activate", g_variant_new("(ii)", 10, 10));
        EXPECT_TRUE(eventually([&] { return main_visible(h); }));

        // Closing hides it while close-to-tray is on; the tray's Open brings it back.
        h.on_main([&] { gtk_window_close(h.app().window("main")->gtk_window()); });
        EXPECT_TRUE(eventually([&] { return !main_visible(h); }));
        ASSERT_TRUE(panel.click(item, 0));
        EXPECT_TRUE(eventually([&] { return main_visible(h); }));

        // The page's language: both items relabelled at once, and they keep working.
        const json romanian{{"open", "Deschide Corvantis"}, {"quit", "Ieșire"}};
        const auto relabelled = h.call("tray_labels", romanian);
        EXPECT_TRUE(relabelled.ok) << relabelled.value;
        EXPECT_EQ(relabelled.value, nullptr);
        EXPECT_TRUE(eventually([&] {
          return panel.labels(item) == std::vector<std::string>{"Deschide Corvantis", "Ieșire"};
        }));
        // Relabelled, not rebuilt: the items keep the ids the panel holds, in the same layout.
        const MenuLayout relabelled_menu = panel.layout(item);
        EXPECT_EQ(ids_of(relabelled_menu), ids_of(first));
        EXPECT_EQ(relabelled_menu.revision, first.revision);
        hide_main(h);
        ASSERT_TRUE(panel.click(item, 0));
        EXPECT_TRUE(eventually([&] { return main_visible(h); }));
        // The same texts again change nothing visible.
        EXPECT_TRUE(h.call("tray_labels", romanian).ok);
        EXPECT_EQ(panel.labels(item), (std::vector<std::string>{"Deschide Corvantis", "Ieșire"}));

        // Labels that are not text are refused and leave the menu as it was.
        struct Bad {
          json args;
          std::string refusal;
        };
        const std::vector<Bad> bad{
            {{{"open", 5}, {"quit", "Ieșire"}},
             "invalid args `open` for command `tray_labels`: invalid type: integer `5`, expected a "
             "string"},
            {{{"open", "Deschide"}, {"quit", nullptr}},
             "invalid args `quit` for command `tray_labels`: invalid type: null, expected a "
             "string"},
            {{{"open", "Deschide"}},
             "invalid args `quit` for command `tray_labels`: command tray_labels missing required "
             "key "
             "quit"},
        };
        for (const auto& b : bad) {
          const auto refused = h.call("tray_labels", b.args);
          EXPECT_FALSE(refused.ok) << b.args;
          EXPECT_EQ(refused.value, b.refusal);
        }
        EXPECT_EQ(panel.labels(item), (std::vector<std::string>{"Deschide Corvantis", "Ieșire"}));
      },
      {"corvantis", "--hidden"});
  EXPECT_EQ(code, 0);
}

TEST(Tray, AMenuOfTheSameItemsKeepsTheIdsAPanelHolds) {
  // A panel clicks the ids of the layout it holds. The page relabels the menu at every start,
  // maybe just as the user opens it; a click there must not name ids that are gone. Only a menu
  // of other items is a new layout, which the panel is told of and fetches before it clicks.
  // The icon here is the shell's alone (the page relabels only the program's own).
  Panel panel;
  panel.appear();
  auto chosen = std::make_shared<std::vector<std::string>>();
  const auto item = [](std::string id, std::string label, bool enabled = true) {
    return shell::TrayMenuItem{std::move(id), std::move(label), enabled};
  };
  AppHarness::run(
      &configure_program,
      [&](shell::App& app) {
        return shell::TrayIconBuilder("menu-test")
            .menu(shell::TrayMenu{{item("a", "Alpha"), item("b", "Beta")}})
            .on_menu_event([chosen](shell::App&, const std::string& id) { chosen->push_back(id); })
            .build(app);
      },
      [&](AppHarness& h) {
        const std::string exported = panel.item();
        ASSERT_FALSE(exported.empty());
        const auto set_menu = [&](std::vector<shell::TrayMenuItem> items) {
          return h.on_main([&] {
            return h.app().tray_by_id("menu-test")->set_menu(shell::TrayMenu{std::move(items)});
          });
        };
        const auto last_chosen = [&] {
          return h.on_main([&] { return chosen->empty() ? std::string() : chosen->back(); });
        };
        struct Case {
          const char* change;
          std::vector<shell::TrayMenuItem> items;
          bool same_items;
        };
        const std::vector<Case> cases{
            {"new labels", {item("a", "Alef"), item("b", "Bet")}, true},
            {"an item disabled", {item("a", "Alef"), item("b", "Bet", false)}, true},
            {"nothing", {item("a", "Alef"), item("b", "Bet", false)}, true},
            {"the order", {item("b", "Bet"), item("a", "Alef")}, false},
            {"one item more", {item("b", "Bet"), item("a", "Alef"), item("c", "Gimel")}, false},
        };
        for (const auto& c : cases) {
          SCOPED_TRACE(c.change);
          const MenuLayout before = panel.layout(exported);
          ASSERT_EQ(set_menu(c.items), std::nullopt);
          std::vector<std::string> labels;
          std::vector<bool> enabled;
          for (const auto& i : c.items) {
            labels.push_back(i.label);
            enabled.push_back(i.enabled);
          }
          if (c.same_items) {
            EXPECT_TRUE(eventually([&] { return panel.labels(exported) == labels; }));
            const MenuLayout after = panel.layout(exported);
            EXPECT_EQ(after.revision, before.revision);
            EXPECT_EQ(ids_of(after), ids_of(before));
            std::vector<bool> shown_enabled;
            for (const auto& entry : after.entries) shown_enabled.push_back(entry.enabled);
            EXPECT_EQ(shown_enabled, enabled);
          } else {
            EXPECT_TRUE(
                eventually([&] { return panel.announced_revision(exported) > before.revision; }));
            EXPECT_EQ(panel.labels(exported), labels);
          }
          // Each item of the menu the panel shows now is the one its click reaches.
          for (size_t i = 0; i < c.items.size(); ++i) {
            if (!c.items[i].enabled) continue;
            ASSERT_TRUE(panel.click(exported, i));
            EXPECT_TRUE(eventually([&] { return last_chosen() == c.items[i].id; })) << i;
            h.on_main([&] { chosen->clear(); });
          }
          if (c.same_items) {
            EXPECT_LE(panel.announced_revision(exported), before.revision);
          }
        }
      });
}

TEST(Tray, WithoutATrayHostClosingMinimisesInsteadOfHiding) {
  // Hidden, the window comes back only through the tray icon; while nothing shows the icon, a
  // close must leave a way back. Hosts come and go while the program runs.
  AppHarness::run(&configure_program, &setup_tray, [](AppHarness& h) {
    const auto close_main = [&] {
      h.on_main([&] { gtk_window_close(h.app().window("main")->gtk_window()); });
    };
    const auto shown_by_a_host = [&] { return ::shown_by_a_host(h); };
    const auto closing_hides = [&] {
      h.on_main([&] { corvantis::tray::show_main_window(h.app()); });
      if (!main_visible(h)) return false;
      close_main();
      h.on_main([] {});  // the close request has been handled
      return !main_visible(h);
    };

    // No watcher at all (a bare window manager).
    EXPECT_FALSE(shown_by_a_host());
    EXPECT_FALSE(closing_hides());
    {
      // A watcher without a host (a desktop whose tray extension is off).
      Panel panel;
      panel.appear(false);
      ASSERT_FALSE(panel.item().empty());
      h.on_main([] {});
      EXPECT_FALSE(eventually([&] { return shown_by_a_host(); }, std::chrono::milliseconds(500)));
      EXPECT_FALSE(closing_hides());

      // A host registers: closing hides, as with any panel.
      panel.host(true);
      EXPECT_TRUE(eventually(shown_by_a_host));
      EXPECT_TRUE(closing_hides());

      // The host leaves again.
      panel.host(false);
      EXPECT_TRUE(eventually([&] { return !shown_by_a_host(); }));
      EXPECT_FALSE(closing_hides());
      panel.host(true);
      EXPECT_TRUE(eventually(shown_by_a_host));
    }
    // The whole panel went away with its watcher.
    EXPECT_TRUE(eventually([&] { return !shown_by_a_host(); }));
    EXPECT_FALSE(closing_hides());
    EXPECT_TRUE(main_visible(h));
  });
}

TEST(Tray, AHiddenWindowIsShownMinimisedWhileNoHostShowsTheIcon) {
  // Hidden, with nothing on screen to bring it back, the window would be out of reach until the
  // program is started again.
  AppHarness::run(
      &configure_program, &setup_tray,
      [](AppHarness& h) {
        const auto visible = [&] { return main_visible(h); };
        // A hidden start on a desktop without a panel.
        EXPECT_TRUE(eventually(visible));
        {
          Panel panel;
          panel.appear();
          ASSERT_TRUE(eventually([&] { return shown_by_a_host(h); }));
          hide_main(h);
          // The host leaves while the watcher stays.
          panel.host(false);
          EXPECT_TRUE(eventually(visible));
          // A host that comes back leaves a hidden window hidden.
          hide_main(h);
          panel.host(true);
          ASSERT_TRUE(eventually([&] { return shown_by_a_host(h); }));
          EXPECT_FALSE(main_visible(h));
        }
        // The whole panel goes away with its watcher.
        EXPECT_TRUE(eventually(visible));
      },
      {"corvantis", "--hidden"});
}

TEST(Tray, OnlyTheLeftButtonGoingUpShowsTheWindow) {
  // The panel that delivers the clicks shows the icon, so a hidden window stays hidden.
  Panel panel;
  panel.appear();
  AppHarness::run(
      &configure_program, &setup_tray,
      [](AppHarness& h) {
        using Event = shell::TrayIconEvent;
        using shell::MouseButton;
        using shell::MouseButtonState;
        struct Case {
          Event event;
          bool shows;
        };
        const std::vector<Case> cases{
            {{Event::Kind::Click, MouseButton::Left, MouseButtonState::Down}, false},
            {{Event::Kind::Click, MouseButton::Right, MouseButtonState::Up}, false},
            {{Event::Kind::Click, MouseButton::Middle, MouseButtonState::Up}, false},
            {{Event::Kind::DoubleClick, MouseButton::Left, MouseButtonState::Up}, false},
            {{Event::Kind::Enter}, false},
            {{Event::Kind::Move}, false},
            {{Event::Kind::Leave}, false},
            {{Event::Kind::Click, MouseButton::Left, MouseButtonState::Up}, true},
        };
        for (const auto& c : cases) {
          hide_main(h);
          h.on_main(
              [&] { corvantis::tray::on_tray_icon_event(*h.app().tray_by_id("main"), c.event); });
          EXPECT_EQ(main_visible(h), c.shows)
              << static_cast<int>(c.event.kind) << " " << static_cast<int>(c.event.button);
        }
        // Menu ids are matched exactly.
        for (const std::string id : {"Open", "open ", "", "quit2"}) {
          hide_main(h);
          h.on_main([&] { corvantis::tray::on_tray_menu_event(h.app(), id); });
          EXPECT_FALSE(main_visible(h)) << id;
        }
      },
      {"corvantis", "--hidden"});
}

TEST(Tray, QuitEndsTheProgramWhileTheWindowIsHidden) {
  Panel panel;
  panel.appear();
  const int code = AppHarness::run(&configure_program, &setup_tray,
                                   [&](AppHarness& h) {
                                     const std::string item = panel.item();
                                     ASSERT_FALSE(item.empty());
                                     EXPECT_FALSE(main_visible(h));
                                     h.app_ends_itself();
                                     ASSERT_TRUE(panel.click(item, 1));
                                   },
                                   {"corvantis", "--hidden"});
  EXPECT_EQ(code, 0);
}

TEST(Tray, LabelsWithoutATrayIcon) {
  AppHarness::run(&configure_program, nullptr, [](AppHarness& h) {
    const auto refused = h.call("tray_labels", {{"open", "a"}, {"quit", "b"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "no tray icon");
  });
}

TEST(Tray, AnItemThatCannotBeExportedFailsTheStart) {
  std::optional<std::string> failure;
  AppHarness::run(
      &configure_program,
      [&](shell::App& app) -> std::optional<std::string> {
        // Something else already serves the item's object on the app's bus connection.
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.StatusNotifierItem'/></node>", nullptr);
        static const GDBusInterfaceVTable vtable{};
        const guint taken = g_dbus_connection_register_object(
            bus, shell::kTrayItemPath, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
        failure = corvantis::tray::build_tray(app);
        g_dbus_connection_unregister_object(bus, taken);
        return std::nullopt;  // the program's setup would stop here with this error
      },
      [&](AppHarness& h) {
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->starts_with("the tray icon cannot be exported: ")) << *failure;
        EXPECT_EQ(h.on_main([&] { return h.app().tray_by_id("main"); }), nullptr);
        EXPECT_EQ(h.call("tray_labels", {{"open", "a"}, {"quit", "b"}}).value, "no tray icon");
      });
}

// The installed program itself, beside this test in the build tree.
std::string program_path() {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "native" / "corvantis").string();
}

bool bus_name_has_owner(test_support::BusPeer& peer, const char* name) {
  g_autoptr(GVariant) reply =
      peer.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", name));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply, "(b)", &owned);
  return owned;
}

TEST(Tray, TheProgramStartsWithoutAPanelAndQuitsFromIt) {
  const std::string program = program_path();
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const char* argv[] = {program.c_str(), "--hidden", nullptr};
  GPid pid = 0;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                            nullptr, nullptr, &pid, &error))
      << error->message;
  const auto wait_exit = [pid](std::chrono::seconds limit) -> std::optional<int> {
    int status = 0;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };

  Panel panel;
  // No panel yet: the program runs on (its instance name appears and stays).
  ASSERT_TRUE(eventually([&] { return bus_name_has_owner(panel.peer(), "io.corvantis.desktop"); },
                         std::chrono::seconds(30)));
  EXPECT_EQ(wait_exit(std::chrono::seconds(1)), std::nullopt);

  panel.appear();
  const std::string item = panel.item();
  ASSERT_FALSE(item.empty());
  EXPECT_EQ(panel.labels(item), (std::vector<std::string>{"Open Corvantis", "Quit"}));
  panel.item_call(item, "Activate", g_variant_new("(ii)", 0, 0));
  panel.item_call(item, "ContextMenu", g_variant_new("(ii)", 0, 0));
  ASSERT_TRUE(panel.click(item, 1));
  const auto code = wait_exit(std::chrono::seconds(30));
  if (!code) kill(pid, SIGKILL);
  EXPECT_EQ(code, 0);
  g_spawn_close_pid(pid);
}

}  // namespace
