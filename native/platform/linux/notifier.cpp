#include "platform/notifier.hpp"

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "platform/gobject_ptr.hpp"

namespace platform {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 3000;

std::string escaped(const std::string& text) {
  g_autofree gchar* markup = g_markup_escape_text(text.c_str(), -1);
  return markup;
}

// The title goes as plain text: notification servers read markup only in the body, and some
// (GNOME Shell) escape the title themselves. The body comes from
// other people (an incoming text); a server that announces "body-markup" reads tags and entities
// in it, so for such a server (and one whose capabilities cannot be read) it is escaped and
// shows as the plain text it is.
GVariant* notify_parameters(const std::string& app_name, const std::string& title,
                            const std::string& body, bool body_is_markup) {
  const std::string text = body_is_markup ? escaped(body) : body;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  return g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(), text.c_str(),
                       &actions, &hints, -1);
}

// Whether the server may read markup in the body. A server whose capabilities cannot be read
// may well read it (most do), so its body is escaped as for one that announces "body-markup": a
// plain-text server shows the escapes, a markup server never turns a sender's tags into links.
bool may_read_body_markup(GVariant* capabilities) {
  if (!capabilities) return true;
  g_autoptr(GVariant) list = g_variant_get_child_value(capabilities, 0);
  gsize count = 0;
  g_autofree const gchar** names = g_variant_get_strv(list, &count);
  for (gsize i = 0; i < count; ++i) {
    if (std::string_view(names[i]) == "body-markup") return true;
  }
  return false;
}

struct Pending {
  std::string app_name, title, body;
  std::function<void(std::optional<std::string>)> done;
  GObjectPtr<GDBusConnection> bus;
};

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    pending->done(std::string(error ? error->message : "the notification was not shown"));
  } else {
    pending->done(std::nullopt);
  }
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) capabilities =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!capabilities && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) {
    pending->done(std::string(error->message));
    return;
  }
  GVariant* parameters = notify_parameters(pending->app_name, pending->title, pending->body,
                                           may_read_body_markup(capabilities));
  GDBusConnection* bus = pending->bus.get();
  g_dbus_connection_call(bus, kServer, kPath, kServer, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &on_shown, pending.release());
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  g_autoptr(GError) error = nullptr;
  pending->bus.reset(g_bus_get_finish(result, &error));
  if (!pending->bus) {
    pending->done(std::string(error ? error->message : "no session bus"));
    return;
  }
  GDBusConnection* bus = pending->bus.get();
  g_dbus_connection_call(bus, kServer, kPath, kServer, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
                         &on_capabilities, pending.release());
}

}  // namespace

void show_notification_async(const std::string& app_name, const std::string& title,
                             const std::string& body,
                             std::function<void(std::optional<std::string> error)> done) {
  auto pending = std::make_unique<Pending>();
  pending->app_name = app_name;
  pending->title = title;
  pending->body = body;
  pending->done = std::move(done);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, pending.release());
}

}  // namespace platform
