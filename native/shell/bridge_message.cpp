/*
 * Turns the page's JSON text into a command call, checking size, nesting and shape in that order,
 * so that the cheap checks on the raw text come before a tree is built from it.
 */
#include "shell/bridge_message.hpp"

#include "shell/json_depth.hpp"

namespace shell {

using nlohmann::json;

std::variant<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
  if (text.size() > kMaxBridgeMessageBytes) {
    return std::string("invalid IPC message: larger than ") +
           std::to_string(kMaxBridgeMessageBytes >> 20) + " MiB";
  }
  // The message object itself is one level; its arguments may nest as deep as any answer.
  if (json_nesting_depth(text, kMaxJsonDepth + 1) > kMaxJsonDepth + 1) {
    return std::string("invalid IPC message: the arguments nest deeper than ") +
           std::to_string(kMaxJsonDepth) + " levels";
  }
  // The `false` turns malformed JSON into a discarded value instead of an exception.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string()) {
    return std::string("invalid IPC message: expected a JSON object with a string member `cmd`");
  }
  BridgeMessage message;
  message.command = parsed["cmd"].get<std::string>();
  // A token that is not a string is ignored, not refused.
  if (const auto page = parsed.find("page"); page != parsed.end() && page->is_string()) {
    message.page_id = page->get<std::string>();
  }
  // When a message has both members, "bytes" wins and "args" is not read.
  if (parsed.contains("bytes")) {
    const json& listed = parsed["bytes"];
    std::vector<uint8_t> bytes;
    if (!listed.is_array())
      return std::string("invalid IPC message: `bytes` must be an array of bytes");
    bytes.reserve(listed.size());
    for (const auto& b : listed) {
      // Compared at 64 bits before the cast, so 256 is refused instead of wrapping to 0; -1 and
      // 1.5 fail the unsigned test.
      if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) {
        return std::string("invalid IPC message: `bytes` must be an array of bytes");
      }
      bytes.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
    }
    message.payload = std::move(bytes);
  } else if (auto args = parsed.find("args"); args != parsed.end()) {
    message.payload = std::move(*args);
  } else {
    message.payload = json::object();
  }
  return message;
}

}  // namespace shell
