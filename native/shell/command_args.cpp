/*
 * Reads a call's arguments by key and keeps the first refusal, where an empty text means that
 * nothing has failed. The typed readers share one lookup and stop early once a refusal is set, so
 * a command can read its keys in a row and check failed() afterwards.
 */
#include "shell/command_args.hpp"

namespace shell {

using nlohmann::json;

// The call is held by reference and must outlive this object; pointers from raw() point into its
// payload.
CommandArgs::CommandArgs(std::string_view command, const Invoke& invoke)
    : command_(command), invoke_(invoke) {}

std::string CommandArgs::describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // The replace handler matters for text that is not valid UTF-8, on which dump() would
      // otherwise throw.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string CommandArgs::describe_found(const json& value) {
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
    default:
      return "a number (" + value.dump() + ")";
  }
}

void CommandArgs::refuse(std::string_view key, const std::string& reason) {
  if (failed()) return;
  refusal_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
}

void CommandArgs::fail_type(std::string_view key, const json& found, std::string_view expected) {
  refuse(key, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

const json* CommandArgs::find(std::string_view key, bool& present) {
  present = false;
  if (std::holds_alternative<std::vector<uint8_t>>(invoke_.payload)) {
    if (!failed()) {
      // Set directly, so this text goes without the prefix that refuse() adds.
      refusal_ = "command " + command_ + " expected a value for key " + std::string(key) +
                 " but the IPC call used a bytes payload";
    }
    return nullptr;
  }
  const json* value = raw(key);
  present = value != nullptr;
  return value;
}

const json* CommandArgs::raw(std::string_view key) const {
  const auto* args = std::get_if<json>(&invoke_.payload);
  if (!args || !args->is_object()) return nullptr;
  const auto it = args->find(key);
  // A key sent as null still yields a pointer, to a JSON null; only an absent key yields nullptr.
  return it == args->end() ? nullptr : &*it;
}

// `is_kind` is a json member test such as &json::is_string. A null under the key counts as present
// and fails it, giving "invalid type: null, expected a string".
const json* CommandArgs::required(std::string_view key, bool (json::*is_kind)() const noexcept,
                                  std::string_view expected) {
  if (failed()) return nullptr;
  bool present = false;
  const json* value = find(key, present);
  if (failed()) return nullptr;
  if (!present) {
    refuse(key, "command " + command_ + " missing required key " + std::string(key));
    return nullptr;
  }
  if (!(value->*is_kind)()) {
    fail_type(key, *value, expected);
    return nullptr;
  }
  return value;
}

std::optional<std::string> CommandArgs::text(std::string_view key) {
  const json* value = required(key, &json::is_string, "a string");
  if (!value) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> CommandArgs::boolean(std::string_view key) {
  const json* value = required(key, &json::is_boolean, "a boolean");
  if (!value) return std::nullopt;
  return value->get<bool>();
}

bool CommandArgs::optional_boolean(std::string_view key, std::optional<bool>& out) {
  // Cleared first, so that no value from an earlier read survives a failure.
  out.reset();
  if (failed()) return false;
  bool present = false;
  const json* value = find(key, present);
  // A bytes payload also leaves `present` false; without this check it would pass for an absent
  // key and return true.
  if (failed()) return false;
  if (!present || value->is_null()) return true;
  if (!value->is_boolean()) {
    fail_type(key, *value, "a boolean");
    return false;
  }
  out = value->get<bool>();
  return true;
}

// With no kind to test, this fails only after an earlier refusal or on a bytes payload.
bool CommandArgs::optional_value(std::string_view key, std::optional<json>& out) {
  out.reset();
  if (failed()) return false;
  bool present = false;
  const json* value = find(key, present);
  if (failed()) return false;
  // A copy, so `out` does not depend on the call's lifetime.
  if (present && !value->is_null()) out = *value;
  return true;
}

}  // namespace shell
