// The API proxy's method and path checks: any text, never a crash, and no accepted path that
// reaches the renewal route or carries path syntax in an encoded form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/api_request.hpp"

namespace {

bool has_encoded_path_syntax(std::string_view route) {
  for (size_t i = 0; i + 2 < route.size(); ++i) {
    if (route[i] != '%') continue;
    const std::string escape{route[i + 1], route[i + 2]};
    for (const char* bad : {"2e", "2E", "2f", "2F", "5c", "5C"}) {
      if (escape == bad) return true;
    }
  }
  return false;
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
      text.size() > corvantis::session::kMaxApiPathBytes || has_encoded_path_syntax(route)) {
    __builtin_trap();
  }
  return 0;
}
