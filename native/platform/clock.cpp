/*
 * Reads the system clock as unsigned Unix seconds.
 */
#include "platform/clock.hpp"

#include <chrono>

namespace platform {

std::optional<uint64_t> unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Tested before rounding: -0.5 s would truncate to 0, and -1 s would wrap to a huge value.
  if (since.count() < 0) return std::nullopt;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace platform
