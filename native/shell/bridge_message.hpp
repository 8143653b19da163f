// One message of the page through the command bridge, as JSON text: {"cmd": name, "args": {…}}
// or {"cmd": name, "bytes": [0-255, …]}, each with the calling document's token "page". Read here into a command call's name and payload, or
// refused with the text the page receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

// A larger message is refused before it is parsed.
inline constexpr size_t kMaxBridgeMessageBytes = 16u << 20;

struct BridgeMessage {
  std::string command;
  std::variant<nlohmann::json, std::vector<uint8_t>> payload;
  std::string page_id;  // the calling document's token ("page"), empty when none was sent
};

// The message, or the refusal text ("invalid IPC message: …").
std::variant<BridgeMessage, std::string> read_bridge_message(std::string_view text);

}  // namespace shell
