// The decoder of a command's named arguments: any argument value, as the bridge hands it on,
// read as each kind the commands ask for, and described as the refusals describe it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge_message.hpp"
#include "shell/command_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = shell::read_bridge_message(text);
  auto* message = std::get_if<shell::BridgeMessage>(&read);
  if (!message) return 0;
  shell::Invoke invoke;
  invoke.command = message->command;
  invoke.payload = std::move(message->payload);

  shell::CommandArgs args(invoke.command, invoke);
  (void)args.text("method");
  (void)args.boolean("enabled");
  std::optional<nlohmann::json> body;
  args.optional_value("body", body);
  std::optional<bool> force;
  args.optional_boolean("force", force);
  if (args.failed() && args.refusal().empty()) __builtin_trap();

  // Each decoder on its own, so a failure of the first does not hide the others.
  for (const char* key : {"method", "path", "lang", "enabled", "force", "body", "url", ""}) {
    shell::CommandArgs alone(invoke.command, invoke);
    (void)alone.text(key);
    shell::CommandArgs flag(invoke.command, invoke);
    (void)flag.boolean(key);
    shell::CommandArgs checked(invoke.command, invoke);
    if (const nlohmann::json* value = checked.raw(key)) {
      (void)shell::CommandArgs::describe(*value);
      checked.refuse(key, "found " + shell::CommandArgs::describe_found(*value));
      if (!checked.failed()) __builtin_trap();
    }
  }
  return 0;
}
