// The after-update marker's reader: any bytes in the file, at any clock.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "updates/window_marker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first eight bytes pick the reader's clock (or none: a clock before 1970).
  std::optional<uint64_t> now;
  if (size >= 8) {
    uint64_t seconds = 0;
    std::memcpy(&seconds, data, 8);
    if (seconds % 7 != 0) now = seconds;
    data += 8;
    size -= 8;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto reading = corvantis::updates::parse_window_marker(text, now, "1.0.0");
  if (reading.answer == corvantis::updates::MarkerAnswer::None && reading.other_version) {
    __builtin_trap();  // a marker that is not read names no version
  }
  return 0;
}
