// Another client of the test's session bus, as a panel or a notification server would be: its
// own connection, served by its own thread and main loop, so that it answers calls while the
// application under test runs its loop on the main thread.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace test_support {

class BusPeer {
 public:
  BusPeer() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      context_ = g_main_context_new();
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
      g_autoptr(GError) error = nullptr;
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      ready.set_value();
      g_main_loop_run(loop_);
      for (auto id : owned_) g_bus_unown_name(id);
      for (auto id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
      for (auto id : objects_) g_dbus_connection_unregister_object(connection_, id);
      while (g_main_context_iteration(context_, FALSE)) {
      }
      if (connection_) g_object_unref(connection_);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    });
    ready.get_future().wait();
  }

  ~BusPeer() {
    on_loop([this] { g_main_loop_quit(loop_); });
    thread_.join();
  }

  GDBusConnection* connection() const { return connection_; }

  // Runs `fn` on the peer's thread and waits for it.
  void on_loop(std::function<void()> fn) {
    std::promise<void> done;
    struct Job {
      std::function<void()> fn;
      std::promise<void>* done;
    } job{std::move(fn), &done};
    g_main_context_invoke(
        context_,
        +[](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->fn();
          job->done->set_value();
          return G_SOURCE_REMOVE;
        },
        &job);
    done.get_future().wait();
  }

  // Exports an object; `method` answers every call (it must return a value or an error).
  using MethodHandler = std::function<void(const std::string& method, GVariant* parameters,
                                           GDBusMethodInvocation* invocation)>;
  // Reads a property of an exported object: its value (a floating reference), or nullptr.
  using PropertyHandler = std::function<GVariant*(const std::string& property)>;
  void export_object(const std::string& xml, const std::string& path, MethodHandler handler,
                     PropertyHandler properties = {}) {
    handlers_.push_back(
        std::make_unique<Handlers>(Handlers{std::move(handler), std::move(properties)}));
    Handlers* stored = handlers_.back().get();
    on_loop([&] {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable{
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
            static_cast<Handlers*>(data)->method(method, parameters, invocation);
          },
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
              GError** error, gpointer data) -> GVariant* {
            auto* handlers = static_cast<Handlers*>(data);
            GVariant* value = handlers->property ? handlers->property(property) : nullptr;
            if (!value) {
              g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no %s", property);
            }
            return value;
          },
          nullptr,
          {}};
      objects_.push_back(g_dbus_connection_register_object(
          connection_, path.c_str(), node->interfaces[0], &vtable, stored, nullptr, nullptr));
      g_dbus_node_info_unref(node);
    });
  }

  // Sends a signal from `path` to every listener.
  void emit_signal(const std::string& path, const std::string& interface, const std::string& signal,
                   GVariant* parameters = nullptr) {
    on_loop([&] {
      g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), interface.c_str(),
                                    signal.c_str(), parameters, nullptr);
    });
  }

  // Hears signal `member` of `interface` sent from `path` by `sender` (a unique name): `handler`
  // runs on the peer's thread with the signal's parameters. The bus has the match rule before
  // any later call of this peer reaches the sender, so no signal sent after that call is missed.
  using SignalHandler = std::function<void(GVariant* parameters)>;
  void subscribe_signal(const std::string& sender, const std::string& path,
                        const std::string& interface, const std::string& member,
                        SignalHandler handler) {
    signal_handlers_.push_back(std::make_unique<SignalHandler>(std::move(handler)));
    SignalHandler* stored = signal_handlers_.back().get();
    on_loop([&] {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          connection_, sender.c_str(), interface.c_str(), member.c_str(), path.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
            (*static_cast<SignalHandler*>(data))(parameters);
          },
          stored, nullptr));
    });
  }

  // The unique name that owns `name` now, or "" when nobody does.
  std::string name_owner(const std::string& name) {
    g_autoptr(GVariant) reply =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetNameOwner", g_variant_new("(s)", name.c_str()));
    const gchar* owner = nullptr;
    if (reply) g_variant_get(reply, "(&s)", &owner);
    return owner ? owner : "";
  }

  // Owns a well-known name and waits until the bus has given it.
  bool own_name(const std::string& name) {
    struct Wait {
      std::promise<bool> acquired;
      bool settled = false;
      void settle(bool value) {
        if (!settled) acquired.set_value(value);
        settled = true;
      }
    };
    auto wait = std::make_shared<Wait>();
    auto future = wait->acquired.get_future();
    on_loop([&] {
      owned_.push_back(g_bus_own_name_on_connection(
          connection_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
          +[](GDBusConnection*, const gchar*, gpointer data) {
            (*static_cast<std::shared_ptr<Wait>*>(data))->settle(true);
          },
          +[](GDBusConnection*, const gchar*, gpointer data) {
            (*static_cast<std::shared_ptr<Wait>*>(data))->settle(false);
          },
          new std::shared_ptr<Wait>(wait),
          +[](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); }));
    });
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready && future.get();
  }

  // A call on the peer's connection; the reply, or nothing with the error in `error`.
  GVariant* call(const std::string& name, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters, std::string* error = nullptr) {
    g_autoptr(GError) failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, name.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (!reply && error) *error = failure ? failure->message : "call failed";
    return reply;
  }

 private:
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> owned_;
  std::vector<guint> objects_;
  std::vector<guint> subscriptions_;
  std::vector<std::unique_ptr<SignalHandler>> signal_handlers_;
  struct Handlers {
    MethodHandler method;
    PropertyHandler property;
  };
  std::vector<std::unique_ptr<Handlers>> handlers_;
};

}  // namespace test_support
