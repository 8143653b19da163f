// The operating system's store of secrets, one entry per service and account. Every operation
// blocks (it talks to the store over IPC and may wait for the user to unlock it): call it from a
// worker that may block, never from the main thread. Each takes a time limit: when the store
// takes longer (a locked keyring whose unlock prompt nobody has answered yet, a hung daemon), the
// caller stops waiting and the operation fails. The store's own work is not cancelled: a write or
// deletion still lands when the store gets to it (in the order asked for), a late read's secret
// is dropped.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// What a read gives: the secret, nothing when there is no entry, or the store's failure text.
struct SecretRead {
  std::optional<std::string> secret;
  std::optional<std::string> error;
};

// A credential store as three operations on the entry named by service and account. A plain
// record of functions, so a caller can wrap or replace one of them.
struct CredentialStore {
  using Limit = std::chrono::milliseconds;
  std::function<SecretRead(const std::string& service, const std::string& account, Limit limit)>
      read;
  // Creates the entry or overwrites its secret. Returns the failure's text, or nothing.
  std::function<std::optional<std::string>(const std::string& service,
                                           const std::string& account,
                                           const std::string& secret, Limit limit)>
      write;
  // Deletes the entry, unlocking it first when it is locked. Returns the failure's text, or
  // nothing (also when there was no entry).
  std::function<std::optional<std::string>(const std::string& service,
                                            const std::string& account, Limit limit)>
      remove;
};

// How many calls of one Secret Service store that were given up on may still be out; while
// that many are, later calls fail at once.
inline constexpr int kSecretServiceCallsWaiting = 4;

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC). Entries carry the
// attributes "service" and "account"; new entries go into `collection` (a collection's D-Bus
// object path), by default the collection the "default" alias names.
CredentialStore secret_service_store(std::optional<std::string> collection = std::nullopt);

}  // namespace platform
