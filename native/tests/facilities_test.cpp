// The shell's facilities as the page reaches them, in a running app: the permission check on
// every call, the window commands, events, notifications to a notification server on the bus,
// the link opener (its scope, its click script, the default handler it starts) and start at
// login.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/command_table.hpp"
#include "build_settings.hpp"
#include "platform/autostart.hpp"
#include "shell/autostart_facility.hpp"
#include "shell/events.hpp"
#include "shell/notification_facility.hpp"
#include "shell/opener_facility.hpp"
#include "shell/permission_check.hpp"
#include "support/app_harness.hpp"
#include "support/bus_peer.hpp"
#include "support/private_desktop.hpp"
#include "tray/close_to_tray.hpp"

namespace {

// Initialising this variable at namespace scope registers the environment before main runs the
// tests, so its setup comes before the first of them. GoogleTest takes ownership of the object, so
// it must not be deleted here.
const auto* const desktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

using nlohmann::json;
using test_support::AppHarness;
using test_support::eventually;

// Held as a std::string because the tests below append paths to it with +.
const std::string kDashboard(corvantis::build::kDashboardOrigin);

// The facility calls the app saw, in order, as the permission check was asked about them.
struct CallLog {
  // Taken by the guard that appends to the calls and by urls_opened, which a test polls while the
  // app is still running.
  std::mutex mutex;
  // The command with its arguments. The arguments are a JSON null when the call's payload was not
  // JSON.
  std::vector<std::pair<std::string, json>> calls;

  // Gives the addresses handed to the opener, in the order of the calls, as a copy made under the
  // lock. A call is logged before it is checked, so an address that is refused afterwards is in
  // the list too.
  std::vector<std::string> urls_opened() {
    std::lock_guard guard(mutex);
    std::vector<std::string> urls;
    for (const auto& [command, args] : calls) {
      // On a JSON null contains answers false, so a call logged without arguments is skipped. It
      // must come before the lookup, because reading a missing key from a const object is
      // undefined. A url that is not a string would throw in the conversion to std::string.
      if (command == "plugin:opener|open_url" && args.contains("url")) urls.push_back(args["url"]);
    }
    return urls;
  }
};

// Gives each app run its own set of facilities: the objects are made inside the returned function,
// not when facilities() is called, so no state passes from one test to the next through them.
AppHarness::Configure facilities() {
  return [](shell::Builder& builder) {
    builder.plugin(
        std::make_unique<shell::AutostartFacility>(std::vector<std::string>{"--hidden"}));
    builder.plugin(std::make_unique<shell::NotificationFacility>());
    builder.plugin(std::make_unique<shell::OpenerFacility>());
    builder.manage(std::make_shared<corvantis::tray::CloseToTray>(true));
    // Commands without a facility prefix, such as set_close_to_tray, are the program's own and are
    // answered through this handler.
    builder.invoke_handler(&corvantis::app::dispatch_command);
  };
}

// Records every facility call, then checks it as the app would.
AppHarness::Setup logging_to(CallLog& log) {
  // The returned functions keep a reference to the log, so the log must be declared before the app
  // run and outlive it.
  return [&log](shell::App& app) -> std::optional<std::string> {
    app.set_facility_guard([&app, &log](const shell::Invoke& invoke) {
      {
        // The inner block ends the lock before the permission check runs, so the mutex covers just
        // the append.
        std::lock_guard guard(log.mutex);
        const auto* args = std::get_if<json>(&invoke.payload);
        log.calls.emplace_back(invoke.command, args ? *args : json());
      }
      // The slash after the origin matters: without it, an origin ending in `localhost` would also
      // match a page on `localhost.evil.example`.
      const bool own = invoke.page_url.starts_with(app.origin() + "/");
      return shell::check_permission(
          app.context().permissions, invoke.command,
          {invoke.window_label, invoke.window_label, invoke.page_url, own});
    });
    return std::nullopt;
  };
}

// No setup function is passed, so the logging guard above is not installed and the refusals come
// from the check the app has by itself.
TEST(Facilities, EveryFacilityCallPassesThePermissionCheck) {
  AppHarness::run(facilities(), nullptr, [](AppHarness& h) {
    // Wrapped in json so that it compares equal to the value of a failed call, which is a JSON
    // string.
    const auto acl = [](const std::string& name) {
      return json("Command " + name + " not allowed by ACL");
    };
    struct Case {
      std::string command;
      json args;
      // The window the call comes from. It is separate from a label inside the arguments, which
      // names the window to act on: the show case below asks for `main` but is called from
      // `other`.
      std::string label;
      // Empty leaves the calling page to the harness; a value makes the call appear to come from
      // that address.
      std::optional<std::string> page;
      bool ok;
      json value;
    };
    // The texts tell the reasons apart: a command that exists but has no grant is "not allowed by
    // ACL", one the shell does not have is "not found", and a wrong window or a foreign page each
    // has a sentence of its own. A braced list of pairs whose first items are strings becomes a
    // JSON object.
    const std::vector<Case> cases{
        {"plugin:window|close", {{"label", "main"}}, "main", {}, false, acl("plugin:window|close")},
        {"plugin:app|exit", {{"code", 0}}, "main", {}, false, acl("plugin:app|exit")},
        {"plugin:updater|check", json::object(), "main", {}, false, acl("plugin:updater|check")},
        {"plugin:window|set_title",
         {{"value", "x"}},
         "main",
         {},
         false,
         acl("plugin:window|set_title")},
        {"plugin:window|fly",
         json::object(),
         "main",
         {},
         false,
         "Command plugin:window|fly not found"},
        {"plugin:nothing|at_all",
         json::object(),
         "main",
         {},
         false,
         "Command plugin:nothing|at_all not found"},
        // Granted, but no screen uses it and the shell does not build it.
        {"plugin:window|is_visible",
         json::object(),
         "main",
         {},
         false,
         "Command plugin:window|is_visible not found"},
        {"plugin:window|show",
         {{"label", "main"}},
         "other",
         {},
         false,
         "Command plugin:window|show not allowed on window `other`"},
        {"plugin:event|listen",
         {{"event", "x"}, {"handler", 1}},
         "main",
         "https://evil.example/",
         false,
         "Command plugin:event|listen not allowed: the calling page is not the app's own"},
        // The program's own commands need no grant.
        {"set_close_to_tray", {{"enabled", true}}, "main", {}, true, nullptr},
        {"no_such_command", json::object(), "main", {}, false, "Command no_such_command not found"},
    };
    // The cases share one running app. An exit call that got through would therefore spoil the
    // cases after it as well as its own.
    for (const auto& c : cases) {
      const auto result = h.call(c.command, c.args, c.label, c.page);
      EXPECT_EQ(result.ok, c.ok) << c.command << " " << result.value;
      EXPECT_EQ(result.value, c.value) << c.command;
    }
  });
}

TEST(Facilities, WindowCommands) {
  AppHarness::run(facilities(), nullptr, [](AppHarness& h) {
    // Asks on the main thread and hands the answer back to the test, so the window is not read
    // from the test's own thread.
    const auto visible = [&] {
      return h.on_main([&] { return h.app().window("main")->is_visible(); });
    };
    // The window has to start hidden, or the check after the three commands would prove nothing
    // about show.
    ASSERT_FALSE(visible());
    for (const auto& command : {"show", "unminimize", "set_focus"}) {
      // The prefix is a std::string because the loop variable is a plain char pointer, and two of
      // those cannot be joined with +.
      const auto result = h.call(std::string("plugin:window|") + command, {{"label", "main"}});
      EXPECT_TRUE(result.ok) << command << " " << result.value;
      EXPECT_EQ(result.value, nullptr);
    }
    EXPECT_TRUE(visible());

    // Bad labels are refused and change nothing.
    const auto not_text = h.call("plugin:window|hide", {{"label", 5}});
    EXPECT_FALSE(not_text.ok);
    EXPECT_EQ(not_text.value,
              "invalid args `label` for command `hide`: expected a window label (a string), found "
              "a number (5)");
    const auto unknown = h.call("plugin:window|hide", {{"label", "settings"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "window not found: no window has the label `settings`");
    EXPECT_TRUE(visible());

    EXPECT_TRUE(h.call("plugin:window|hide", {{"label", "main"}}).ok);
    EXPECT_FALSE(visible());
    // Without a label: the calling window.
    EXPECT_TRUE(h.call("plugin:window|show").ok);
    EXPECT_TRUE(visible());
  });
}

TEST(Facilities, EventsReachThePage) {
  AppHarness::run(facilities(), nullptr, [](AppHarness& h) {
    // The script below uses the shell object in the page, so the page must have loaded first.
    ASSERT_TRUE(h.wait_for_page());
    // The function is first turned into a handler the shell can call, and that handler goes into
    // the listen command. What comes back is the listener's id, which the received message repeats
    // and which unlisten needs later.
    const auto id = h.page(R"JS(
      window.__received = [];
      const shell = window.__CORVANTIS_SHELL__;
      const handler = shell.callback((message) => window.__received.push(message));
      return await shell.invoke('plugin:event|listen',
                                {event: 'update-ready', target: {kind: 'Any'}, handler});
    )JS");
    // The id is read as a uint32_t further down, so the test stops here if the script returned
    // anything else, such as an error text.
    ASSERT_TRUE(id.is_number_unsigned()) << id;
    h.app().emit("update-ready", "1.2.3");
    // The event reaches the page some time after emit returns, hence the polling. The whole array
    // is compared, so a second delivery would not match. json::array keeps the outer list an array
    // holding one object instead of leaving nlohmann to choose between array and object.
    EXPECT_TRUE(eventually([&] {
      return h.page("return window.__received;") ==
             json::array({{{"event", "update-ready"}, {"id", id}, {"payload", "1.2.3"}}});
    }));

    // The page itself listens for update-ready too (its update offer), so the counts below are
    // taken against what is registered before each step.
    const auto listeners = [&] {
      return h.on_main([&] { return h.app().events().listeners_for("update-ready", {}); });
    };
    // The page registers its own listener once its update offer has loaded, which may be after
    // the one above: wait for it, so that the counts do not change under the steps.
    EXPECT_TRUE(eventually([&] {
      // Read afresh on each try. A listener whose id differs from the test's own must be the
      // page's.
      const auto all = listeners();
      return std::any_of(all.begin(), all.end(), [&](const shell::EventListener& listener) {
        return listener.id != id.get<uint32_t>();
      });
    }));
    // The baseline for the steps below: with the page's listener in place beside the test's own,
    // it is at least 2.
    const auto registered = listeners().size();
    // The count is unsigned: if it were 0, `registered - 1` below would wrap round to a huge
    // number.
    ASSERT_GE(registered, 1u);

    // An unknown target is refused and registers nothing.
    const auto bogus =
        h.call("plugin:event|listen",
               {{"event", "update-ready"}, {"target", {{"kind", "Bogus"}}}, {"handler", 7}});
    EXPECT_FALSE(bogus.ok);
    EXPECT_EQ(bogus.value, "unknown event target: {\"kind\":\"Bogus\"}");
    EXPECT_EQ(listeners().size(), registered);
    const auto nowhere =
        h.call("plugin:event|emit_to",
               {{"event", "update-ready"}, {"target", {{"kind", "Window"}, {"label", "nowhere"}}}});
    // Here the kind of target is a valid one but the label names no window, and the text says so
    // instead of quoting the target as above.
    EXPECT_FALSE(nowhere.ok);
    EXPECT_EQ(nowhere.value, "unknown event target: no window with label `nowhere`");

    EXPECT_TRUE(h.call("plugin:event|unlisten", {{"event", "update-ready"}, {"eventId", id}}).ok);
    // One snapshot serves both checks: the count shows that a single listener went, and the search
    // shows that it was the right one.
    const auto left = listeners();
    EXPECT_EQ(left.size(), registered - 1);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const shell::EventListener& listener) {
      return listener.id == id.get<uint32_t>();
    }));
  });
}

// GDBus uses this description to accept and check calls on the object. Notify takes eight
// arguments, and the handler below reads numbers 0, 3 and 4 by position, so moving an argument
// here means changing those indexes too.
constexpr const char* kNotificationsXml = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

// A notification server on the test's bus that keeps what it is asked to show. Without
// capabilities it fails GetCapabilities, as a broken server would.
class NotificationServer {
 public:
  // By default the server announces just "body", which makes it a plain-text one. The object is
  // exported before the name is taken, so whoever finds the name on the bus finds the object
  // already there. The handler keeps `this`, so the server has to stay where it was made.
  explicit NotificationServer(
      std::optional<std::vector<std::string>> capabilities = std::vector<std::string>{"body"})
      : capabilities_(std::move(capabilities)) {
    // Each call must be answered exactly once: an answer uses up the invocation, and a caller left
    // without one would wait for its timeout.
    peer_.export_object(
        kNotificationsXml, "/org/freedesktop/Notifications",
        [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
          if (method == "Notify") {
            // The format "&s" lends pointers into the parameters without copying. The strings are
            // copied when they are stored below, before the parameters can go away.
            const gchar *app = nullptr, *summary = nullptr, *body = nullptr;
            g_variant_get_child(parameters, 0, "&s", &app);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            std::lock_guard guard(mutex_);
            shown_.push_back({app, summary, body});
            // The reply is the notification's id. It is counted after the append, so the first one
            // gets 1 and the second 2; the protocol does not allow 0.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u)", static_cast<guint>(shown_.size())));
          } else if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
          } else if (method == "GetCapabilities") {
            // No value and an empty list differ: with no value the call fails, while an empty list
            // is a normal answer that announces nothing.
            if (!capabilities_) {
              g_dbus_method_invocation_return_dbus_error(
                  invocation, "org.freedesktop.DBus.Error.Failed", "no capabilities today");
              // The error has already used up the invocation, so the normal reply below must not
              // be reached.
              return;
            }
            std::vector<const gchar*> caps;
            for (const auto& c : *capabilities_) caps.push_back(c.c_str());
            // The format "^as" reads up to a null pointer and copies the strings, so the end mark
            // is needed even when the list is empty.
            caps.push_back(nullptr);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps.data()));
          } else {
            // CloseNotification gives nothing back, and a null value stands for an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        });
    // EXPECT, not ASSERT, because GoogleTest's ASSERT macros return from the function and cannot
    // be used in a constructor.
    EXPECT_TRUE(peer_.own_name("org.freedesktop.Notifications"));
  }

  std::vector<std::vector<std::string>> shown() {
    std::lock_guard guard(mutex_);
    return shown_;
  }

 private:
  std::optional<std::vector<std::string>> capabilities_;
  test_support::BusPeer peer_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> shown_;
};

TEST(Facilities, NotificationsReachTheNotificationServer) {
  // Made outside the run, so the name is on the bus before the app starts and stays there until
  // the app has ended.
  NotificationServer server;
  AppHarness::run(facilities(), nullptr, [&](AppHarness& h) {
    EXPECT_EQ(h.call("plugin:notification|is_permission_granted").value, true);
    EXPECT_EQ(h.call("plugin:notification|request_permission").value, "granted");

    const auto shown = h.call("plugin:notification|notify",
                              {{"options", {{"title", "Ana"}, {"body", "Ajung la 7"}}}});
    EXPECT_TRUE(shown.ok) << shown.value;
    EXPECT_EQ(server.shown(),
              (std::vector<std::vector<std::string>>{{"Corvantis", "Ana", "Ajung la 7"}}));

    struct Bad {
      json args;
      std::string refusal;
    };
    // In turn: no options, options of the wrong type, a missing title and a body of the wrong
    // type. A missing title gets the text that asks for a string, not one about a missing key.
    const std::vector<Bad> bad{
        {json::object(),
         "invalid args `options` for command `notify`: expected an object with a title and a "
         "body, found nothing"},
        {{{"options", "Ana"}},
         "invalid args `options` for command `notify`: expected an object with a title and a "
         "body, found a string"},
        {{{"options", {{"body", "x"}}}},
         "invalid args `options` for command `notify`: the notification's title must be a "
         "string"},
        {{{"options", {{"title", "Ana"}, {"body", 3}}}},
         "invalid args `options` for command `notify`: the notification's body must be a string"},
    };
    for (const auto& b : bad) {
      const auto refused = h.call("plugin:notification|notify", b.args);
      EXPECT_FALSE(refused.ok);
      EXPECT_EQ(refused.value, b.refusal);
    }
    // Still the one from before the loop, so none of the refused calls reached the server.
    EXPECT_EQ(server.shown().size(), 1u);

    // The page's own Notification object goes the same way.
    ASSERT_TRUE(h.wait_for_page());
    EXPECT_EQ(h.page("return await Notification.requestPermission();"), "granted");
    EXPECT_EQ(h.page("return Notification.permission;"), "granted");
    // Creating the object gives nothing to wait for, so the test polls the server for the second
    // notification.
    h.page("new Notification('Ion', {body: 'Bună!'});");
    EXPECT_TRUE(eventually([&] { return server.shown().size() == 2; }));
    EXPECT_EQ(server.shown().back(), (std::vector<std::string>{"Corvantis", "Ion", "Bună!"}));
    // The page cannot put the shell's object aside.
    EXPECT_EQ(h.page("try { window.Notification = function () {}; } catch (e) {}"
                     "return typeof Notification.requestPermission;"),
              "function");
  });
}

TEST(Facilities, NotificationTitleIsPlainAndTheBodyEscapedOnlyWhereMarkupIsRead) {
  // Servers show the title (the summary) as plain text, and some escape it themselves, so it
  // goes as given. The body is read as markup by a server that announces "body-markup": there
  // a sender's tags and entities must show as typed, not as formatting or links.
  const std::string title = "AT&T <b>Ana</b>";
  const std::string body = "Click <a href=\"https://evil.example/\">here</a> &amp; <i>now</i>";
  // The ampersand of the entity the sender typed is escaped once more. Left alone, a markup server
  // would show a bare ampersand instead of the five characters that were sent.
  const std::string escaped_body =
      "Click &lt;a href=&quot;https://evil.example/&quot;&gt;here&lt;/a&gt; &amp;amp; "
      "&lt;i&gt;now&lt;/i&gt;";
  struct Case {
    std::optional<std::vector<std::string>> capabilities;
    std::string text;
  };
  const std::vector<Case> cases{
      {std::vector<std::string>{"body", "body-markup", "body-hyperlinks"}, escaped_body},
      {std::vector<std::string>{"body", "body-markup"}, escaped_body},
      {std::vector<std::string>{"body"}, body},  // a plain-text server shows the text as it is
      {std::vector<std::string>{}, body},        // one that announces nothing, too
      // Capabilities that cannot be read tell nothing: the server may read markup.
      {std::nullopt, escaped_body},
  };
  for (const auto& c : cases) {
    // Each case has its own server and its own app run. The server goes away at the end of the
    // round, which frees the bus name for the next one.
    NotificationServer server(c.capabilities);
    const std::string what =
        c.capabilities ? std::to_string(c.capabilities->size()) + " capabilities" : "no answer";
    AppHarness::run(facilities(), nullptr, [&](AppHarness& h) {
      const auto shown =
          h.call("plugin:notification|notify", {{"options", {{"title", title}, {"body", body}}}});
      EXPECT_TRUE(shown.ok) << shown.value;
      EXPECT_EQ(server.shown(),
                (std::vector<std::vector<std::string>>{{"Corvantis", title, c.text}}))
          << what;
    });
  }
}

TEST(Facilities, NotificationWithoutAServerFailsWithoutWaiting) {
  AppHarness::run(facilities(), nullptr, [](AppHarness& h) {
    const auto failed =
        h.call("plugin:notification|notify", {{"options", {{"title", "Ana"}, {"body", "x"}}}});
    // Answered is checked apart from ok: a call that got no reply in time must not pass for one
    // that was refused.
    ASSERT_TRUE(failed.answered);
    EXPECT_FALSE(failed.ok);
    ASSERT_TRUE(failed.value.is_string());
    // Just the service name is looked for, so the rest of the error's wording may change.
    EXPECT_NE(failed.value.get<std::string>().find("org.freedesktop.Notifications"),
              std::string::npos)
        << failed.value;
    // The main thread went on meanwhile.
    EXPECT_TRUE(h.call("set_close_to_tray", {{"enabled", true}}).ok);
  });
}

// The desktop's default handler for web addresses, replaced by one that writes down what it was
// asked to open.
std::string install_recording_browser() {
  // Three files work together: a script that records its first argument, a desktop entry that runs
  // the script, and the list that makes this entry the default for http and https. Returns the
  // path of the record, which does not exist until something is opened.
  const std::string root = test_support::PrivateDesktop::root();
  const std::string record = root + "/opened.txt";
  const std::string script = root + "/record-url";
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // it can be started. It appends, so each opened address adds a line and earlier ones stay.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The variable must be set by now: a std::string cannot be built from the null pointer that an
  // unset one gives.
  const std::string applications = std::string(g_getenv("XDG_DATA_HOME")) + "/applications";
  std::filesystem::create_directories(applications);
  // The %u in Exec passes a single address, which the script receives as $1.
  std::ofstream(applications + "/recording-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" << script
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
  // This folder must already exist, since opening a stream creates a file but no folders.
  std::ofstream(std::string(g_getenv("XDG_CONFIG_HOME")) + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\n"
         "x-scheme-handler/https=recording-browser.desktop\n";
  return record;
}

// A file that does not exist gives an empty list, so a test can poll the record before the browser
// has written it.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Facilities, OpenerOpensOnlyTheServicesPages) {
  const std::string record = install_recording_browser();
  AppHarness::run(facilities(), nullptr, [&](AppHarness& h) {
    const std::string page = kDashboard + "/forgot-password";
    const auto opened = h.call("plugin:opener|open_url", {{"url", page}});
    EXPECT_TRUE(opened.ok) << opened.value;
    // The handler is a separate process that writes after the call has returned, hence the
    // polling. The whole record is compared, so nothing else may have been opened under this
    // desktop's root before.
    EXPECT_TRUE(eventually([&] { return lines_of(record) == std::vector<std::string>{page}; }))
        << "the default handler was not started with " << page;

    struct Refused {
      json args;
      std::string refusal;
    };
    // The first three are proper addresses outside the opener's scope. The others fail before the
    // scope matters, and a null url is told apart from a missing one.
    const std::vector<Refused> refused{
        {{{"url", "mailto:help@corvantis.io"}}, "Not allowed to open url mailto:help@corvantis.io"},
        {{{"url", "tel:+40700000000"}}, "Not allowed to open url tel:+40700000000"},
        {{{"url", "https://evil.example/"}}, "Not allowed to open url https://evil.example/"},
        {{{"url", 5}},
         "invalid args `url` for command `open_url`: expected an address (a string), found a "
         "number (5)"},
        {{{"url", nullptr}},
         "invalid args `url` for command `open_url`: expected an address (a string), found null"},
        {json::object(), "invalid args `url` for command `open_url`: missing required key url"},
        {{{"url", "not an address"}},
         "invalid args `url` for command `open_url`: not an address: not an address"},
    };
    for (const auto& r : refused) {
      const auto result = h.call("plugin:opener|open_url", r.args);
      EXPECT_FALSE(result.ok) << r.args;
      EXPECT_EQ(result.value, r.refusal);
    }
    // A handler started by mistake would write a little later than the refusal. Waiting for
    // something not to happen cannot be polled, so the test gives it a fixed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(lines_of(record), std::vector<std::string>{page});
  });
}

TEST(Facilities, LinkClicksGoToTheOpenerAndThePageStays) {
  install_recording_browser();
  // Declared outside the run because the guard keeps a reference to it.
  CallLog log;
  AppHarness::run(facilities(), logging_to(log), [&](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    // Each case is a link to its own address; the opener must get exactly the expected ones.
    const auto result = h.page(R"JS(
      const base = ')JS" + kDashboard +
                               R"JS(';
      const cases = [
        {path: '/blank', target: '_blank'},
        {path: '/ctrl', ctrl: true},
        {path: '/shift', shift: true},
        {path: '/plain'},
        {path: '/meta', target: '_blank', meta: true},
        {path: '/alt', target: '_blank', alt: true},
        {path: '/middle', target: '_blank', button: 1},
        {path: '/handled', target: '_blank', prevent: true},
        {href: 'ftp://files.example/x', target: '_blank'},
        {href: 'mailto:help@corvantis.io', target: '_blank'},
        {href: '/index.html#inside', target: '_blank'},
      ];
      for (const c of cases) {
        const link = document.createElement('a');
        link.href = c.href || base + c.path;
        if (c.target) link.target = c.target;
        const span = document.createElement('span');
        span.textContent = 'link';
        link.appendChild(span);
        document.body.appendChild(link);
        if (c.prevent) link.addEventListener('click', (e) => e.preventDefault());
        span.dispatchEvent(new MouseEvent('click', {
          bubbles: true, cancelable: true, button: c.button || 0,
          ctrlKey: !!c.ctrl, shiftKey: !!c.shift, metaKey: !!c.meta, altKey: !!c.alt,
        }));
        link.remove();
      }
      return cases.length;
    )JS");
    // The script returns the number of its cases, so 11 shows that it ran to the end and did not
    // stop at one of them.
    ASSERT_EQ(result, 11) << result;
    // Plain, Meta, Alt, middle-button and already handled clicks stay out, as do the ftp link and
    // the app's own page. The mailto link is in because the log holds what was asked for; the test
    // above shows the opener refusing that address.
    const std::vector<std::string> expected{kDashboard + "/blank", kDashboard + "/ctrl",
                                            kDashboard + "/shift", "mailto:help@corvantis.io"};
    EXPECT_TRUE(eventually([&] { return log.urls_opened().size() >= expected.size(); }));
    // The poll ends as soon as four addresses are there. The extra time lets an unwanted fifth
    // arrive before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(log.urls_opened(), expected);

    // The plain click on an outside link did not take the window away from the app.
    const auto where = h.page("return location.href;");
    ASSERT_TRUE(where.is_string()) << where;
    EXPECT_TRUE(where.get<std::string>().starts_with(h.app().origin() + "/")) << where;
    // Here the page's own script tries to leave, without a click; the window must stay on the
    // app's origin all the same.
    h.page("location.href = 'https://evil.example/';");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(h.page("return location.href;").get<std::string>().starts_with(h.app().origin()));
  });
}

TEST(Facilities, StartAtLoginWritesAndRemovesTheEntry) {
  AppHarness::run(facilities(), nullptr, [](AppHarness& h) {
    // The entry's path for this application id. The first check expects no entry, so nothing may
    // have enabled it earlier on this desktop.
    const std::string file = platform::autostart_file("io.corvantis.desktop");
    EXPECT_EQ(h.call("plugin:autostart|is_enabled").value, false);
    const auto enabled = h.call("plugin:autostart|enable");
    EXPECT_TRUE(enabled.ok) << enabled.value;
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream in(file);
    // Reads the whole file; the empty braces make the iterator that marks the end of the stream.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The --hidden comes from the arguments given to the facility in facilities(). The line break
    // is part of the search, so nothing may follow that argument.
    EXPECT_NE(text.find("Exec=" + platform::running_program_path() + " --hidden\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(h.call("plugin:autostart|is_enabled").value, true);
    // The stream above still has the file open, which on Linux does not keep its name from being
    // removed.
    EXPECT_TRUE(h.call("plugin:autostart|disable").ok);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(h.call("plugin:autostart|is_enabled").value, false);
  });
}

}  // namespace
