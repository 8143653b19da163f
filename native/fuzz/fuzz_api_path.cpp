// The API proxy's method and path checks: any text, never a crash, and no accepted path that
// reaches the renewal route or carries path syntax in an encoded form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/api_request.hpp"
#include "shell/percent_decode.hpp"

namespace {

std::vector<std::string_view> split_at_slashes(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// What a server that decodes the route before it routes would find in it: a backslash, a ".."
// anywhere (a server that drops ";" parameters or trims dots and spaces makes a segment of it),
// a "." segment that was not written as one, or the renewal route.
bool decodes_to_path_syntax(std::string_view route) {
  size_t written_dots = 0;
  for (const auto part : split_at_slashes(route)) written_dots += part == ".";
  const std::string decoded = shell::percent_decode_fully(route);
  if (decoded.find('\\') != std::string::npos || decoded.find("..") != std::string::npos) {
    return true;
  }
  size_t dots = 0;
  std::string routed;
  for (const auto part : split_at_slashes(decoded)) {
    if (part == "..") return true;
    dots += part == ".";
    if (!part.empty() && part != ".") routed += "/" + std::string(part);
  }
  return dots != written_dots || routed.starts_with("/auth/refresh");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvantis::session::parse_api_method(text);
  const auto checked = corvantis::session::check_api_path(text);
  if (!checked.ok()) return 0;
  if (checked.value() != text) __builtin_trap();
  const std::string_view route = text.substr(0, text.find('?'));
  if (text.empty() || text.front() != '/' || text.starts_with("//") ||
      text.find("..") != std::string_view::npos || text.find('\\') != std::string_view::npos ||
      text.find('#') != std::string_view::npos || text.starts_with("/auth/refresh") ||
      text.size() > corvantis::session::kMaxApiPathBytes || decodes_to_path_syntax(route)) {
    __builtin_trap();
  }
  return 0;
}
