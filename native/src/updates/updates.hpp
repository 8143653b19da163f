// The program's self-update state: the downloaded release waiting to be installed, the lock that
// keeps checks, downloads and installs from overlapping, and whether an install failed in this
// run. Managed state of the app, created empty at start.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "shell/async_mutex.hpp"
#include "updates/updater.hpp"

namespace corvantis::updates {

struct ReadyUpdate {
  Release update;  // the updater's description, handed back to it for the check and the install
  Bytes bytes;     // the whole installer, signature verified
};

// At most one ready update behind a plain mutex, held only to copy, take or store.
class ReadySlot {
 public:
  // The ready update's version text, or nothing.
  std::optional<std::string> version() const;
  // Takes the ready update out; the slot is empty afterwards.
  std::optional<ReadyUpdate> take();
  // Stores `update`, dropping the one that was there.
  void store(ReadyUpdate update);

 private:
  mutable std::mutex mutex_;
  std::optional<ReadyUpdate> ready_;
};

struct Updates {
  ReadySlot ready_slot;
  // Held across a whole check-and-download or install; waiters are served in arrival order.
  shell::AsyncMutex work_lock;
  // Set once an install failed in this run, or the after-update marker named another version;
  // never reset. Silent installs happen only while it is false.
  std::atomic<bool> install_failed{false};
};

// The answer of `update_state` and `update_check`.
struct UpdateState {
  bool enabled = false;              // false when the program does not update itself
  std::optional<std::string> ready;  // the ready update's version
};

// {"enabled":…,"ready":…} with the members in this order.
std::string serialize_update_state(const UpdateState& state);

// The state now: `ready` from the slot, `enabled` as given (`self_update_enabled`).
UpdateState current_update_state(const Updates& updates, bool enabled);

}  // namespace corvantis::updates
