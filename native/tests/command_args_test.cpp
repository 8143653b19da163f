/*
 * Decodes named arguments out of hand-made calls and compares both the values and the exact
 * refusal texts. A decoder is built over one call and asked for its keys in turn; a failed read
 * returns nothing and leaves a text to be fetched afterwards with refusal(). Required, optional
 * and free-form values are covered, as is a payload of raw bytes. The last test goes through the
 * command dispatcher instead, to show that near misses of a name find no command.
 */
#include "shell/command_args.hpp"

#include <gtest/gtest.h>

#include "app/command_table.hpp"

namespace {

using nlohmann::json;
using shell::CommandArgs;

// Assigning JSON selects that alternative of the payload; the bytes test fills its call by hand to
// select the other one.
shell::Invoke call(std::string command, json args) {
  shell::Invoke invoke;
  invoke.command = std::move(command);
  invoke.payload = std::move(args);
  return invoke;
}

TEST(CommandArgs, RefusalTexts) {
  struct Case {
    json args;
    std::string expected;
  };
  // Null is a value of the wrong type, while an absent key is a missing one, and the texts differ.
  // Nothing is converted: neither "true" nor 1 passes for a boolean. An array or a bare text has
  // no keys, so even [true] and "enabled" report the key as missing.
  const std::vector<Case> cases{
      {{{"enabled", "true"}},
       "invalid args `enabled` for command `set_close_to_tray`: invalid type: string \"true\", "
       "expected a boolean"},
      {json::object(),
       "invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray "
       "missing required key enabled"},
      {{{"enabled", nullptr}},
       "invalid args `enabled` for command `set_close_to_tray`: invalid type: null, expected a "
       "boolean"},
      {{{"enabled", 1}},
       "invalid args `enabled` for command `set_close_to_tray`: invalid type: integer `1`, "
       "expected a boolean"},
      {{{"enabled", -2.5}},
       "invalid args `enabled` for command `set_close_to_tray`: invalid type: floating point "
       "`-2.5`, expected a boolean"},
      {{{"enabled", json::array()}},
       "invalid args `enabled` for command `set_close_to_tray`: invalid type: sequence, "
       "expected a boolean"},
      {{{"enabled", {{"a", 1}}}},
       "invalid args `enabled` for command `set_close_to_tray`: invalid type: map, expected a "
       "boolean"},
      {json::array({true}),
       "invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray "
       "missing required key enabled"},
      {json("enabled"),
       "invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray "
       "missing required key enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto invoke = call("set_close_to_tray", c.args);
    // The call is a named local declared before its decoder, so it outlives it.
    CommandArgs args(invoke.command, invoke);
    EXPECT_FALSE(args.boolean("enabled").has_value());
    EXPECT_EQ(args.refusal(), c.expected);
  }
}

TEST(CommandArgs, FirstFailureWinsInDecodingOrder) {
  auto both_missing = call("tray_labels", json::object());
  CommandArgs a(both_missing.command, both_missing);
  // The results are dropped on purpose: both reads fail, and only the text kept from the first one
  // matters.
  a.text("open");
  a.text("quit");
  EXPECT_EQ(a.refusal(),
            "invalid args `open` for command `tray_labels`: command tray_labels missing required "
            "key open");

  // A read that succeeds leaves no refusal, so the failure of the second key is the one reported.
  auto quit_missing = call("tray_labels", {{"open", "Deschide"}});
  CommandArgs b(quit_missing.command, quit_missing);
  EXPECT_EQ(b.text("open"), "Deschide");
  EXPECT_FALSE(b.text("quit").has_value());
  EXPECT_EQ(b.refusal(),
            "invalid args `quit` for command `tray_labels`: command tray_labels missing required "
            "key quit");

  // The order of the reads decides, not the kind of failure: the wrong type of "open" is reported
  // although "quit" is missing altogether.
  auto wrong_then_missing = call("tray_labels", {{"open", false}});
  CommandArgs c(wrong_then_missing.command, wrong_then_missing);
  c.text("open");
  c.text("quit");
  EXPECT_EQ(c.refusal(),
            "invalid args `open` for command `tray_labels`: invalid type: boolean `false`, "
            "expected a string");
}

TEST(CommandArgs, TextsAreTakenWholeAndUnknownKeysIgnored) {
  // Blank and empty texts are present values, so neither is trimmed or taken as missing.
  auto invoke = call("store_notify", {{"title", "  "}, {"body", ""}, {"extra", 5}});
  CommandArgs args(invoke.command, invoke);
  EXPECT_EQ(args.text("title"), "  ");
  EXPECT_EQ(args.text("body"), "");
  EXPECT_FALSE(args.failed());
}

TEST(CommandArgs, OptionalValues) {
  for (const json& absent : {json::object(), json{{"force", nullptr}}}) {
    auto invoke = call("session_token", absent);
    CommandArgs args(invoke.command, invoke);
    // Starts out filled, so the test sees that an absent or null key clears it. The returned true
    // means only that nothing was wrong, not that a value was found.
    std::optional<bool> force = true;
    EXPECT_TRUE(args.optional_boolean("force", force));
    EXPECT_FALSE(force.has_value());
  }
  auto forced = call("session_token", {{"force", true}});
  CommandArgs f(forced.command, forced);
  std::optional<bool> force;
  EXPECT_TRUE(f.optional_boolean("force", force));
  EXPECT_EQ(force, true);

  auto wrong = call("session_token", {{"force", "yes"}});
  CommandArgs w(wrong.command, wrong);
  EXPECT_FALSE(w.optional_boolean("force", force));
  EXPECT_EQ(w.refusal(),
            "invalid args `force` for command `session_token`: invalid type: string \"yes\", "
            "expected a boolean");

  // A free-form value keeps whatever JSON type it came with, where the typed reads would refuse
  // it.
  for (const json& body : {json("text"), json(3), json::array({1}), json{{"a", 1}}}) {
    auto invoke = call("api_request", {{"body", body}});
    CommandArgs args(invoke.command, invoke);
    std::optional<json> value;
    EXPECT_TRUE(args.optional_value("body", value));
    EXPECT_EQ(value, body);
  }
  auto null_body = call("api_request", {{"body", nullptr}});
  CommandArgs n(null_body.command, null_body);
  // Null counts as absent even here, so the 1 put in beforehand must be gone and the caller cannot
  // tell null from no key.
  std::optional<json> value = json(1);
  EXPECT_TRUE(n.optional_value("body", value));
  EXPECT_FALSE(value.has_value());
}

TEST(CommandArgs, BytesPayloadIsRefused) {
  shell::Invoke invoke;
  invoke.command = "set_close_to_tray";
  // Bytes have no keys to look in, so the refusal concerns the whole payload and lacks the
  // "invalid args" opening of the others.
  invoke.payload = std::vector<uint8_t>{1, 2, 3};
  CommandArgs args(invoke.command, invoke);
  EXPECT_FALSE(args.boolean("enabled").has_value());
  EXPECT_EQ(args.refusal(),
            "command set_close_to_tray expected a value for key enabled but the IPC call used a "
            "bytes payload");
}

TEST(CommandTable, NamesMatchExactly) {
  // A false result means that no command took the call. Letter case, a trailing space, an empty
  // name and a prefixed name each have to miss.
  for (const auto* name : {"QUIT_APP", "quit_app ", "Quit_app", "", "plugin:app|exit"}) {
    shell::Invoke invoke = call(name, json::object());
    EXPECT_FALSE(corvantis::app::dispatch_command(invoke)) << name;
  }
}

}  // namespace
