// The bridge's reader of the page's messages: any text the page can post.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = shell::read_bridge_message(text);
  if (auto* message = std::get_if<shell::BridgeMessage>(&read)) {
    // What the shell does next with an accepted message: copy and write its arguments.
    if (auto* args = std::get_if<nlohmann::json>(&message->payload)) {
      const nlohmann::json copy = *args;
      (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  } else if (std::get<std::string>(read).empty()) {
    __builtin_trap();
  }
  return 0;
}
