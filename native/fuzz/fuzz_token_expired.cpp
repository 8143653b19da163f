// The access token's expiry test and the token pair reader: any token text, any clock.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "session/token_keeper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t now = 0;
  if (size >= sizeof now) {
    std::memcpy(&now, data, sizeof now);
    data += sizeof now;
    size -= sizeof now;
  }
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  (void)corvantis::session::token_expired(token, now);
  (void)corvantis::session::credential_account(token);
  const auto value = nlohmann::json::parse(token, nullptr, false);
  if (!value.is_discarded()) (void)corvantis::session::read_tokens(value);
  return 0;
}
