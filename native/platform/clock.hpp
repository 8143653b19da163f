// The system clock as the program's files and tokens count time.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Whole seconds since 1970 (UTC); nothing when the clock reads a time before.
std::optional<uint64_t> unix_now();

}  // namespace platform
