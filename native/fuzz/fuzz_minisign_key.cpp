// Minisign public keys, as a key file's text and in their configured (base64) form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvantis::updates::parse_minisign_key_file(text);
  (void)corvantis::updates::parse_configured_key(text);
  return 0;
}
