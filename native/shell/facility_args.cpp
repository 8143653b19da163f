/*
 * Looks up a facility call's named arguments and builds the refusal texts for bad ones.
 */
#include "shell/facility_args.hpp"

namespace shell {

using nlohmann::json;

// The pointer refers into the call's payload and must not outlive it. An explicit JSON null is
// returned as a value, not as absent.
const json* facility_arg(const Invoke& invoke, const char* key) {
  const auto* args = std::get_if<json>(&invoke.payload);
  if (!args || !args->is_object()) return nullptr;
  const auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

std::string facility_arg_refusal(const std::string& command, const char* key,
                                 const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

std::string describe_json(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean (" + value.dump() + ")";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    // Signed, unsigned and floating values land here; text is named without its content above.
    default:
      return "a number (" + value.dump() + ")";
  }
}

}  // namespace shell
