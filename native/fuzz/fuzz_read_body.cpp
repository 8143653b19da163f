// The answer body reader and the error object built from it: any status, any bytes. The error
// object must always be writable as the JSON the page receives.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "session/api_error.hpp"
#include "session/exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  platform::HttpResponse response;
  response.status = static_cast<uint16_t>(data[0] | (data[1] << 8));
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  const nlohmann::json value = corvantis::session::read_body(response);
  const auto error = corvantis::session::api_error_from_response(response.status, value);
  // Strict writing: the reader must have left only valid UTF-8 behind.
  const std::string text = corvantis::session::api_error_to_json(error).dump();
  if (text.empty()) __builtin_trap();
  const std::string decoded = corvantis::session::decode_utf8_lossy(response.body);
  (void)nlohmann::json(decoded).dump();
  return 0;
}
