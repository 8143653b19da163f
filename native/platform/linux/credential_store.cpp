#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <memory>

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

std::string error_text(const GError* error, const char* fallback) {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace

CredentialStore secret_service_store(std::optional<std::string> collection) {
  CredentialStore store;
  store.read = [](const std::string& service, const std::string& account) {
    g_autoptr(GError) error = nullptr;
    std::unique_ptr<gchar, SecretFree> secret(secret_password_lookup_sync(
        &kSchema, nullptr, &error, "service", service.c_str(), "account", account.c_str(),
        nullptr));
    SecretRead result;
    if (error) {
      result.error = error_text(error, "the secret could not be read");
    } else if (secret) {
      result.secret = std::string(secret.get());
    }
    return result;
  };
  store.write = [collection](const std::string& service, const std::string& account,
                             const std::string& secret) -> std::optional<std::string> {
    g_autoptr(GError) error = nullptr;
    const std::string label = account + "." + service;
    const gboolean stored = secret_password_store_sync(
        &kSchema, collection ? collection->c_str() : SECRET_COLLECTION_DEFAULT, label.c_str(),
        secret.c_str(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
        nullptr);
    if (!stored) return error_text(error, "the secret was not stored");
    return std::nullopt;
  };
  store.remove = [](const std::string& service,
                    const std::string& account) -> std::optional<std::string> {
    g_autoptr(GError) error = nullptr;
    secret_password_clear_sync(&kSchema, nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) return error_text(error, "the secret was not deleted");
    return std::nullopt;
  };
  return store;
}

}  // namespace platform
