// The decoders of a command's named arguments, the program's and the facilities': any argument
// value, as the bridge hands it on, read as each kind the commands ask for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/command_args.hpp"
#include "shell/bridge_message.hpp"
#include "shell/facility_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = shell::read_bridge_message(text);
  auto* message = std::get_if<shell::BridgeMessage>(&read);
  if (!message) return 0;
  shell::Invoke invoke;
  invoke.command = message->command;
  invoke.payload = std::move(message->payload);

  corvantis::app::CommandArgs args(invoke.command, invoke);
  (void)args.text("method");
  (void)args.boolean("enabled");
  std::optional<nlohmann::json> body;
  args.optional_value("body", body);
  std::optional<bool> force;
  args.optional_boolean("force", force);
  if (args.failed() && args.refusal().empty()) __builtin_trap();

  // Each decoder on its own, so a failure of the first does not hide the others.
  for (const char* key : {"method", "path", "lang", "enabled", "force", "body", "url", ""}) {
    corvantis::app::CommandArgs alone(invoke.command, invoke);
    (void)alone.text(key);
    corvantis::app::CommandArgs flag(invoke.command, invoke);
    (void)flag.boolean(key);
    if (const nlohmann::json* value = shell::facility_arg(invoke, key)) {
      (void)shell::describe_json(*value);
      (void)corvantis::app::CommandArgs::describe(*value);
      (void)shell::facility_arg_refusal(invoke.command, key, shell::describe_json(*value));
    }
  }
  return 0;
}
