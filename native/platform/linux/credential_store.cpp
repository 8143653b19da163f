#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gobject_ptr.hpp"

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

// Calls into libsecret that wait longer than their limit. libsecret's own cancellation cannot be
// relied on to end a call that waits for an unlock prompt (the call may never return), so each
// call runs on a thread of its own and the caller stops waiting for it at the limit. Once a few
// such calls are still out, later calls fail at once rather than pile up more waiting threads;
// when the store answers them (someone unlocked it), calls go through again.
struct Overdue {
  static constexpr int kMostWaiting = 4;
  std::atomic<int> calls{0};
};

// What the caller and the call's thread share.
template <class R>
struct Pending {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<R> result;
  bool abandoned = false;  // the caller stopped waiting; the call counts as overdue
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
};

// The call's result, or nothing when it did not end within `limit` (or an earlier call is still
// out); `late` then says why.
template <class R>
std::optional<R> call_within(const std::shared_ptr<Overdue>& overdue, CredentialStore::Limit limit,
                             std::function<R(GCancellable*)> call, const char*& late) {
  if (overdue->calls.load() >= Overdue::kMostWaiting) {
    late = kStillWaiting;
    return std::nullopt;
  }
  auto pending = std::make_shared<Pending<R>>();
  std::thread([pending, overdue, call = std::move(call)] {
    R result = call(pending->cancellable.get());
    std::lock_guard guard(pending->mutex);
    pending->result = std::move(result);
    if (pending->abandoned) --overdue->calls;
    pending->ended.notify_all();
  }).detach();
  std::unique_lock lock(pending->mutex);
  if (pending->ended.wait_for(lock, limit, [&] { return pending->result.has_value(); })) {
    return std::move(pending->result);
  }
  pending->abandoned = true;
  ++overdue->calls;
  lock.unlock();
  // Ask libsecret to dismiss the prompt, so that a write does not land after the caller has
  // moved on; the thread ends when (if ever) the call returns.
  g_cancellable_cancel(pending->cancellable.get());
  late = kNoAnswer;
  return std::nullopt;
}

std::string error_text(const GError* error, const char* fallback) {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace

CredentialStore secret_service_store(std::optional<std::string> collection) {
  CredentialStore store;
  auto overdue = std::make_shared<Overdue>();
  store.read = [overdue](const std::string& service, const std::string& account,
                         CredentialStore::Limit limit) {
    const char* late = nullptr;
    auto read = call_within<SecretRead>(
        overdue, limit,
        [service, account](GCancellable* cancel) {
          g_autoptr(GError) error = nullptr;
          std::unique_ptr<gchar, SecretFree> secret(
              secret_password_lookup_sync(&kSchema, cancel, &error, "service", service.c_str(),
                                          "account", account.c_str(), nullptr));
          SecretRead result;
          if (error) {
            result.error = error_text(error, "the secret could not be read");
          } else if (secret) {
            result.secret = std::string(secret.get());
          }
          return result;
        },
        late);
    if (!read) return SecretRead{std::nullopt, std::string(late)};
    return std::move(*read);
  };
  store.write = [overdue, collection](const std::string& service, const std::string& account,
                                      const std::string& secret,
                                      CredentialStore::Limit limit) -> std::optional<std::string> {
    using Outcome = std::optional<std::string>;
    const char* late = nullptr;
    auto written = call_within<Outcome>(
        overdue, limit,
        [collection, service, account, secret](GCancellable* cancel) -> Outcome {
          g_autoptr(GError) error = nullptr;
          const std::string label = account + "." + service;
          const gboolean stored = secret_password_store_sync(
              &kSchema, collection ? collection->c_str() : SECRET_COLLECTION_DEFAULT, label.c_str(),
              secret.c_str(), cancel, &error, "service", service.c_str(), "account",
              account.c_str(), nullptr);
          if (!stored) return error_text(error, "the secret was not stored");
          return std::nullopt;
        },
        late);
    if (!written) return std::string(late);
    return std::move(*written);
  };
  store.remove = [overdue](const std::string& service, const std::string& account,
                           CredentialStore::Limit limit) -> std::optional<std::string> {
    using Outcome = std::optional<std::string>;
    const char* late = nullptr;
    auto removed = call_within<Outcome>(
        overdue, limit,
        [service, account](GCancellable* cancel) -> Outcome {
          g_autoptr(GError) error = nullptr;
          secret_password_clear_sync(&kSchema, cancel, &error, "service", service.c_str(),
                                     "account", account.c_str(), nullptr);
          if (error) return error_text(error, "the secret was not deleted");
          return std::nullopt;
        },
        late);
    if (!removed) return std::string(late);
    return std::move(*removed);
  };
  return store;
}

}  // namespace platform
