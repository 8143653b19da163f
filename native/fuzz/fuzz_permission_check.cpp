// The permission check of facility calls, against the main window's real permission set: any
// command name, window label and page address. Input: four lines (command, window label, page
// address, "1" for one of the app's own pages).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/permissions.hpp"
#include "shell/permission_check.hpp"

namespace {

std::string_view next_line(std::string_view& text) {
  const size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

const shell::Permissions& permissions() {
  static const shell::Permissions set = corvantis::context::main_window_permissions(
      "https://app.corvantis.example", "https://corvantis.example");
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string command(next_line(text));
  shell::Caller caller;
  caller.window_label = std::string(next_line(text));
  caller.webview_label = caller.window_label;
  caller.page_url = std::string(next_line(text));
  caller.local_page = next_line(text) == "1";

  const auto refusal = shell::check_permission(permissions(), command, caller);
  if (refusal && refusal->empty()) __builtin_trap();
  (void)shell::scope_for(permissions(), command, caller);
  (void)shell::split_facility_command(command);
  // The opener's scope test: the page address as the URL and the window label as a pattern.
  (void)shell::glob_match(caller.window_label, caller.page_url);
  // A facility command is never admitted for a page that is not the app's own.
  if (!caller.local_page && !refusal && shell::split_facility_command(command)) __builtin_trap();
  return 0;
}
