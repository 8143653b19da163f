// The link opener's address normalisation: any text the page sends to open_url.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/opener_facility.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  if (const auto normal = shell::normalize_url(url)) {
    // A normal form is an address again, and normalising it changes nothing.
    const auto again = shell::normalize_url(*normal);
    if (!again || *again != *normal) __builtin_trap();
  }
  return 0;
}
