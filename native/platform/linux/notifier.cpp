#include "platform/notifier.hpp"

#include <gio/gio.h>

#include <memory>

namespace platform {
namespace {

constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 3000;

GVariant* notify_parameters(const std::string& app_name, const std::string& title,
                            const std::string& body) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  return g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(), body.c_str(),
                       &actions, &hints, -1);
}

struct Pending {
  GVariant* parameters;  // floating until the call takes it
  std::function<void(std::optional<std::string>)> done;
};

}  // namespace

void show_notification_async(const std::string& app_name, const std::string& title,
                             const std::string& body,
                             std::function<void(std::optional<std::string> error)> done) {
  auto* pending =
      new Pending{g_variant_ref_sink(notify_parameters(app_name, title, body)), std::move(done)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GVariant) parameters = pending->parameters;
        g_autoptr(GError) error = nullptr;
        g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
        if (!bus) {
          pending->done(std::string(error ? error->message : "no session bus"));
          return;
        }
        g_dbus_connection_call(
            bus, kServer, kPath, kServer, "Notify", parameters, G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
              g_autoptr(GError) error = nullptr;
              g_autoptr(GVariant) reply =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              if (!reply) {
                pending->done(
                    std::string(error ? error->message : "the notification was not shown"));
              } else {
                pending->done(std::nullopt);
              }
            },
            new Pending{nullptr, std::move(pending->done)});
      },
      pending);
}

}  // namespace platform
