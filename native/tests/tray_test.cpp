// The tray icon driven the way a desktop panel drives it: a StatusNotifierWatcher on the bus
// that the item registers with, then D-Bus calls on the item (Activate, ContextMenu) and on its
// dbusmenu (GetLayout, Event "clicked").
#include "tray/tray.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <mutex>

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
};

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

  std::vector<MenuEntry> layout(const std::string& item) {
    std::vector<MenuEntry> entries;
    g_autoptr(GVariant) reply =
        peer_.call(item, menu_path(item), "com.canonical.dbusmenu", "GetLayout",
                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return entries;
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
      entries.push_back({id, label ? label : ""});
    }
    return entries;
  }

  std::vector<std::string> labels(const std::string& item) {
    std::vector<std::string> out;
    for (const auto& entry : layout(item)) out.push_back(entry.label);
    return out;
  }

  // Clicks the menu entry at `position` as the panel does when the user picks it.
  bool click(const std::string& item, size_t position) {
    const auto entries = layout(item);
    if (position >= entries.size()) return false;
    std::string error;
    g_autoptr(GVariant) reply = peer_.call(
        item, menu_path(item), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", entries[position].id, "clicked", g_variant_new_int32(0), 0u),
        &error);
    EXPECT_TRUE(reply) << error;
    return reply != nullptr;
  }

  test_support::BusPeer& peer() { return peer_; }

 private:
  test_support::BusPeer peer_;
  std::atomic<bool> host_{true};
  std::mutex mutex_;
  std::vector<std::string> items_;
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
