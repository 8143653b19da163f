#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Items are matched by their attributes alone, so an entry made by another tool with the same
// service and account is found too.
const SecretSchema kSchema = {
    "io.corvantis.desktop.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};

constexpr const char* kNoAnswer = "the credential store did not answer in time";
constexpr const char* kStillWaiting = "the credential store has not answered earlier calls";
constexpr const char* kDaemonEnded = "the credential store ended while the call waited";

std::string error_text(const GError* error, const char* fallback) {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

// The Secret Service's bus name; its owner is the keyring daemon that runs now.
constexpr const char* kServiceName = "org.freedesktop.secrets";

// The unique bus name of the Secret Service's owner: empty when nobody owns the name (the bus
// starts a daemon at the next call), nothing when the bus did not tell within `limit`.
std::optional<std::string> service_owner(CredentialStore::Limit limit) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  g_autoptr(GError) error = nullptr;
  const int timeout = static_cast<int>(std::clamp<int64_t>(limit.count(), 1, INT_MAX));
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, timeout,
      nullptr, &error);
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) return std::string();
  if (!reply) return std::nullopt;
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  return std::string(owner);
}

// libsecret keeps one connection to the Secret Service for the whole process, with the session
// that wraps the secrets, bound to the daemon that answered first. Once that daemon has ended
// (it crashed, or was restarted), every call through the connection fails until the connection
// is dropped. Drops it when the service's owner is not the one seen last.
void follow_service_owner(const std::optional<std::string>& owner) {
  static std::mutex mutex;
  static std::string seen;
  if (!owner) return;
  std::lock_guard guard(mutex);
  if (*owner == seen) return;
  if (!seen.empty()) secret_service_disconnect();
  seen = *owner;
}

// GDBus hands on the service's "NoSession" as an error of no domain of its own; registered, it
// can be told apart.
constexpr int kNoSession = 1;
GQuark secret_service_error_quark() {
  static const GQuark quark = [] {
    const GQuark domain = g_quark_from_static_string("platform-secret-service-error");
    g_dbus_error_register_error(domain, kNoSession, "org.freedesktop.Secret.Error.NoSession");
    return domain;
  }();
  return quark;
}

// A failure of a call made through a connection whose daemon has ended: the daemon's name has
// no owner any more, or the new daemon knows nothing of the session the connection opened.
bool made_through_ended_daemon(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, secret_service_error_quark(), kNoSession);
}

// One call into libsecret: the secret it read (reads only), or a failure in `error`.
using SecretCall = std::function<std::optional<std::string>(GError** error)>;

// Makes the call, and once more on a new connection when it failed on one whose daemon has
// ended (the daemon was replaced after the owner was last looked at).
SecretRead call_reconnecting(const SecretCall& call, const char* fallback) {
  g_autoptr(GError) error = nullptr;
  auto secret = call(&error);
  if (made_through_ended_daemon(error)) {
    g_clear_error(&error);
    secret_service_disconnect();
    secret = call(&error);
  }
  if (error) return {std::nullopt, error_text(error, fallback)};
  return {std::move(secret), std::nullopt};
}

// Deletes the entry's items. Locked ones are unlocked first (the keyring may ask the user):
// a locked item can be neither deleted nor told from an unlocked one by a plain search.
void delete_entry(const std::string& service, const std::string& account, GError** error) {
  g_autoptr(SecretService) secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error);
  if (!secrets) return;
  g_autoptr(GHashTable) attributes = secret_attributes_build(&kSchema, "service", service.c_str(),
                                                             "account", account.c_str(), nullptr);
  g_autolist(SecretItem) items = secret_service_search_sync(
      secrets, &kSchema, attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, error);
  for (GList* item = items; item && !*error; item = item->next) {
    secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, error);
  }
}

// The calls of one store that have not ended. Each runs on a thread of its own, and its caller
// waits for it only up to the caller's limit. A call is never cancelled: it may be waiting for an
// unlock prompt, and cancelling makes the keyring daemon dismiss the prompt, which GNOME Keyring
// does not survive (it aborts; the call never returns, and libsecret's connection is left bound
// to the ended daemon). A call given up on thus runs to its end: a read's late secret is dropped,
// as its caller has moved on; a late write or deletion still lands, as it is what the user asked
// for. The writes and deletions of one entry run one after another, in the order they were asked
// for, so that an older secret never lands over a newer one or after a deletion.
class Calls : public std::enable_shared_from_this<Calls> {
 public:
  // The call's outcome, or nothing when it has not ended within `limit`; `late` then says why.
  // `entry` names the entry that a write or deletion changes; reads pass nothing.
  std::optional<SecretRead> run(std::optional<std::string> entry, CredentialStore::Limit limit,
                                std::function<SecretRead()> work, const char*& late) {
    // One limit for the whole call, asking who owns the service included.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto owner = service_owner(limit);
    follow_service_owner(owner);
    auto call = std::make_shared<Call>();
    call->entry = std::move(entry);
    call->daemon = owner.value_or("");
    std::unique_lock lock(mutex_);
    if (owner) forget_calls_of_ended_daemons(*owner);
    const auto waiting = std::count_if(calls_.begin(), calls_.end(),
                                       [](const auto& other) { return other->given_up; });
    if (waiting >= kSecretServiceCallsWaiting) {
      late = kStillWaiting;
      return std::nullopt;
    }
    calls_.push_back(call);
    lock.unlock();
    try {
      std::thread([self = shared_from_this(), call, work = std::move(work)] {
        self->perform(call, work);
      }).detach();
    } catch (...) {
      lock.lock();
      end(call, SecretRead{});
      throw;
    }
    lock.lock();
    if (changed_.wait_until(lock, deadline, [&] { return call->ended; })) {
      return std::move(call->outcome);
    }
    call->given_up = true;
    late = kNoAnswer;
    return std::nullopt;
  }

 private:
  struct Call {
    std::optional<std::string> entry;
    std::string daemon;     // the service's owner when the call was made; empty when not known
    bool started = false;   // it is in libsecret
    bool given_up = false;  // its caller stopped waiting
    bool ended = false;
    std::optional<SecretRead> outcome;
  };

  void perform(const std::shared_ptr<Call>& call, const std::function<SecretRead()>& work) {
    std::unique_lock lock(mutex_);
    bool superseded = false;
    if (call->entry) {
      changed_.wait(lock, [&] { return !has_earlier_of_its_entry(call); });
      // Nobody waits for it and a later request changes the entry again: it would only be
      // overwritten (and could ask for the unlock once more).
      superseded = call->given_up && has_later_of_its_entry(call);
    }
    call->started = !superseded;
    lock.unlock();
    SecretRead outcome = superseded ? SecretRead{} : work();
    lock.lock();
    end(call, std::move(outcome));
  }

  bool has_earlier_of_its_entry(const std::shared_ptr<Call>& call) const {
    for (const auto& other : calls_) {
      if (other == call) return false;
      if (other->entry == call->entry) return true;
    }
    return false;
  }

  bool has_later_of_its_entry(const std::shared_ptr<Call>& call) const {
    auto it = std::find(calls_.begin(), calls_.end(), call);
    return it != calls_.end() && std::any_of(std::next(it), calls_.end(), [&](const auto& other) {
             return other->entry == call->entry;
           });
  }

  // Under the lock. A call that its daemon left behind may already have been ended.
  void end(const std::shared_ptr<Call>& call, SecretRead outcome) {
    if (call->ended) return;
    call->outcome = std::move(outcome);
    call->ended = true;
    calls_.remove(call);
    changed_.notify_all();
  }

  // Under the lock. A call that waits on a daemon that has ended never returns (libsecret does
  // not notice the daemon going while it waits for a prompt): it counts as ended, so that it
  // holds neither a place among the calls given up on nor the turn of its entry.
  void forget_calls_of_ended_daemons(const std::string& owner) {
    std::vector<std::shared_ptr<Call>> ended;
    for (const auto& call : calls_) {
      if (call->started && !call->daemon.empty() && call->daemon != owner) ended.push_back(call);
    }
    for (const auto& call : ended) end(call, SecretRead{std::nullopt, kDaemonEnded});
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Call>> calls_;  // not ended, in the order they were made
};

// The entry's name among the store's calls.
std::string entry_name(const std::string& service, const std::string& account) {
  return service + '\n' + account;
}

}  // namespace

CredentialStore secret_service_store(std::optional<std::string> collection) {
  (void)secret_service_error_quark();
  CredentialStore store;
  auto calls = std::make_shared<Calls>();
  store.read = [calls](const std::string& service, const std::string& account,
                       CredentialStore::Limit limit) {
    const char* late = nullptr;
    auto read = calls->run(
        std::nullopt, limit,
        [service, account] {
          return call_reconnecting(
              [&](GError** error) -> std::optional<std::string> {
                std::unique_ptr<gchar, SecretFree> secret(secret_password_lookup_sync(
                    &kSchema, nullptr, error, "service", service.c_str(), "account",
                    account.c_str(), nullptr));
                if (!secret) return std::nullopt;
                return std::string(secret.get());
              },
              "the secret could not be read");
        },
        late);
    if (!read) return SecretRead{std::nullopt, std::string(late)};
    return std::move(*read);
  };
  store.write = [calls, collection](const std::string& service, const std::string& account,
                                    const std::string& secret,
                                    CredentialStore::Limit limit) -> std::optional<std::string> {
    const char* late = nullptr;
    auto written = calls->run(
        entry_name(service, account), limit,
        [collection, service, account, secret] {
          return call_reconnecting(
              [&](GError** error) -> std::optional<std::string> {
                const std::string label = account + "." + service;
                const gboolean stored = secret_password_store_sync(
                    &kSchema, collection ? collection->c_str() : SECRET_COLLECTION_DEFAULT,
                    label.c_str(), secret.c_str(), nullptr, error, "service", service.c_str(),
                    "account", account.c_str(), nullptr);
                if (!stored && !*error) {
                  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                                      "the secret was not stored");
                }
                return std::nullopt;
              },
              "the secret was not stored");
        },
        late);
    if (!written) return std::string(late);
    return std::move(written->error);
  };
  store.remove = [calls](const std::string& service, const std::string& account,
                         CredentialStore::Limit limit) -> std::optional<std::string> {
    const char* late = nullptr;
    auto removed = calls->run(
        entry_name(service, account), limit,
        [service, account] {
          return call_reconnecting(
              [&](GError** error) -> std::optional<std::string> {
                delete_entry(service, account, error);
                return std::nullopt;
              },
              "the secret was not deleted");
        },
        late);
    if (!removed) return std::string(late);
    return std::move(removed->error);
  };
  return store;
}

}  // namespace platform
