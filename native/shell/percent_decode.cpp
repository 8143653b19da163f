#include "shell/percent_decode.hpp"

namespace shell {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape at `at`, or -1 when no escape starts there.
int escape_at(std::string_view text, size_t at) {
  if (text[at] != '%' || at + 2 >= text.size()) return -1;
  const int high = hex_digit(text[at + 1]);
  const int low = hex_digit(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

// Ours, not g_uri_unescape_bytes: GLib refuses the whole text at a "%" without two hex digits.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int byte = escape_at(text, i);
    if (byte < 0) {
      out += text[i];
    } else {
      out += static_cast<char>(byte);
      i += 2;
    }
  }
  return out;
}

std::string percent_decode_fully(std::string_view text) {
  // Each round that changes the text makes it shorter, so this ends.
  std::string decoded(text);
  for (;;) {
    std::string next = percent_decode(decoded);
    if (next == decoded) return decoded;
    decoded = std::move(next);
  }
}

}  // namespace shell
