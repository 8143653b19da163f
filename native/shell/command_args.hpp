// Decodes the named arguments of one command call, one key at a time in the command's order.
// The first failure is kept as the call's refusal text and every later read fails too, so a
// command names only the first bad argument. Every refusal reads
// "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/invoke.hpp"

namespace shell {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Invoke& invoke);

  // A required JSON string, taken whole (no trimming; empty allowed).
  std::optional<std::string> text(std::string_view key);
  // A required JSON true or false.
  std::optional<bool> boolean(std::string_view key);
  // An optional boolean into `out`: absent or null leaves it empty. False on another kind.
  bool optional_boolean(std::string_view key, std::optional<bool>& out);
  // An optional JSON value of any kind into `out`: absent or null leaves it empty.
  bool optional_value(std::string_view key, std::optional<nlohmann::json>& out);

  // The value under `key` as it was sent, for a command that checks it itself; null when it is
  // absent, when the arguments are not a JSON object or when the call carries bytes.
  const nlohmann::json* raw(std::string_view key) const;
  // Refuses the call over `key` with `reason`, unless an earlier argument was refused already.
  void refuse(std::string_view key, const std::string& reason);

  bool failed() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }

  // How the JSON reader names a value of the wrong kind: "string \"x\"", "integer `5`", …
  static std::string describe(const nlohmann::json& value);
  // The plainer words of a command that checks its value itself: "a number (5)", "null", …
  static std::string describe_found(const nlohmann::json& value);

 private:
  // The value under `key`, or null when it is missing; sets the refusal on a bytes payload.
  const nlohmann::json* find(std::string_view key, bool& present);
  // The value under a required `key` when it is of the kind `is_kind` tests, else null with the
  // refusal set.
  const nlohmann::json* required(std::string_view key,
                                 bool (nlohmann::json::*is_kind)() const noexcept,
                                 std::string_view expected);
  void fail_type(std::string_view key, const nlohmann::json& found, std::string_view expected);

  std::string command_;
  const Invoke& invoke_;
  std::string refusal_;
};

}  // namespace shell
