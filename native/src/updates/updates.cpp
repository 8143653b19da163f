/*
 * Guards the ready update with short critical sections and renders the state as JSON. Reading the
 * state takes only the slot's mutex, so it can answer while a check or an install holds the work
 * lock.
 */
#include "updates/updates.hpp"

#include <nlohmann/json.hpp>

namespace corvantis::updates {

std::optional<std::string> ReadySlot::version() const {
  std::lock_guard guard(mutex_);
  if (!ready_) return std::nullopt;
  return ready_->update.version;
}

std::optional<ReadyUpdate> ReadySlot::take() {
  std::lock_guard guard(mutex_);
  return std::exchange(ready_, std::nullopt);
}

void ReadySlot::store(ReadyUpdate update) {
  std::optional<ReadyUpdate> dropped;
  {
    std::lock_guard guard(mutex_);
    dropped = std::exchange(ready_, std::move(update));
  }
  // The previous installer is freed here, outside the lock.
}

std::string serialize_update_state(const UpdateState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["enabled"] = state.enabled;
  // A default-built value is JSON null, so `ready` is present even when no update is.
  out["ready"] = state.ready ? nlohmann::ordered_json(*state.ready) : nlohmann::ordered_json();
  // Invalid UTF-8 in the version is replaced instead of making the dump throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

UpdateState current_update_state(const Updates& updates, bool enabled) {
  UpdateState state;
  state.ready = updates.ready_slot.version();
  state.enabled = enabled;
  return state;
}

}  // namespace corvantis::updates
