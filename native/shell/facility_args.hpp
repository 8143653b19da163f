// Reading the named arguments of a facility command, with refusal texts that name the argument
// and the command.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/invoke.hpp"

namespace shell {

// The argument `key` of the call: nothing when it is absent (or the call has no JSON object).
const nlohmann::json* facility_arg(const Invoke& invoke, const char* key);

// "invalid args `<key>` for command `<command>`: <reason>"
std::string facility_arg_refusal(const std::string& command, const char* key,
                                 const std::string& reason);

// How a JSON value of the wrong kind is named in a refusal: "a number (5)", "null", …
std::string describe_json(const nlohmann::json& value);

}  // namespace shell
