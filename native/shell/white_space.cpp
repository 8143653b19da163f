#include "shell/white_space.hpp"

#include <glib.h>

#include <optional>

namespace shell {
namespace {

// The character that starts at `at`, or nothing when the bytes there are not UTF-8 (a NUL
// included); `length` is then the number of bytes it takes.
std::optional<char32_t> char_at(std::string_view text, size_t at, size_t& length) {
  const char* start = text.data() + at;
  const gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::nullopt;
  length = static_cast<size_t>(g_utf8_next_char(start) - start);
  return static_cast<char32_t>(c);
}

}  // namespace

// Not g_unichar_isspace: it leaves out U+000B and U+0085, which are White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  size_t length = 0;
  while (!text.empty()) {
    const auto c = char_at(text, 0, length);
    if (!c || !is_white_space(*c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The last character starts at the last byte that is not a continuation byte.
    size_t start = text.size() - 1;
    const auto continuation = [&](size_t at) {
      return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    while (start > 0 && text.size() - start < 4 && continuation(start)) --start;
    const auto c = char_at(text, start, length);
    if (!c || start + length != text.size() || !is_white_space(*c)) break;
    text.remove_suffix(length);
  }
  return text;
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t at = 0; at < text.size();) {
    size_t length = 1;
    const auto c = char_at(text, at, length);
    const bool space = c && is_white_space(*c);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += c ? length : 1;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace shell
