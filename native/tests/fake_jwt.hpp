// Tokens shaped like the service's JWT access tokens, for tests and benchmarks: the program
// reads only the payload's `exp`, never the signature.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session_test {

inline std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return out;
}

// A JWT-shaped token whose payload is `payload_json` (the signature is not examined).
inline std::string jwt_with_payload(std::string_view payload_json) {
  return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(payload_json) + ".c2ln";
}

}  // namespace session_test
