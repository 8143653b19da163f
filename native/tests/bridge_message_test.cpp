/*
 * Feeds raw message texts to the bridge's reader and checks which come out as a command with a
 * payload and which as a refusal text. The reader returns one or the other in a variant, which the
 * helper turns into a single comparable string. Limits on nesting and size are tested on both
 * sides of their edge, and the depth counter is also tested by itself.
 */
#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

#include "shell/json_depth.hpp"

namespace {

using nlohmann::json;
using shell::BridgeMessage;
using shell::read_bridge_message;

// The brackets are balanced and the text is valid JSON at every depth, so a refusal can only come
// from the nesting.
std::string nested_args(int levels) {
  return R"({"cmd":"api_request","args":{"body":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}}";
}

std::string refusal_of(std::string_view text) {
  auto read = read_bridge_message(text);
  if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
  return "(read)";
}

TEST(BridgeMessage, ReadsTheCommandAndItsPayload) {
  auto read = read_bridge_message(R"({"cmd":"tray_labels","args":{"open":"O","quit":"Q"}})");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(read));
  auto& message = std::get<BridgeMessage>(read);
  EXPECT_EQ(message.command, "tray_labels");
  EXPECT_EQ(std::get<json>(message.payload), json({{"open", "O"}, {"quit", "Q"}}));

  // Assigning to the variant ends the life of the message referred to above. Absent arguments read
  // as an empty object, not as null.
  read = read_bridge_message(R"({"cmd":"x"})");
  EXPECT_EQ(std::get<json>(std::get<BridgeMessage>(read).payload), json::object());
  read = read_bridge_message(R"({"cmd":"x","args":[1]})");
  EXPECT_EQ(std::get<json>(std::get<BridgeMessage>(read).payload), json::array({1}));
  read = read_bridge_message(R"({"cmd":"x","bytes":[0,255,7]})");
  EXPECT_EQ(std::get<std::vector<uint8_t>>(std::get<BridgeMessage>(read).payload),
            (std::vector<uint8_t>{0, 255, 7}));
}

TEST(BridgeMessage, RefusesWhatIsNotACall) {
  const std::string no_cmd = "invalid IPC message: expected a JSON object with a string member `cmd`";
  const std::string bad_bytes = "invalid IPC message: `bytes` must be an array of bytes";
  // Bytes are whole numbers from 0 to 255, so 256 and -1 lie just outside, and one bad element
  // refuses the message.
  const std::pair<std::string, std::string> cases[] = {
      {"{not json", no_cmd},
      {"", no_cmd},
      {"[]", no_cmd},
      {R"({"cmd":5})", no_cmd},
      {R"({"args":{}})", no_cmd},
      {R"({"cmd":"x","bytes":[256]})", bad_bytes},
      {R"({"cmd":"x","bytes":[-1]})", bad_bytes},
      {R"({"cmd":"x","bytes":[1.5]})", bad_bytes},
      {R"({"cmd":"x","bytes":"abc"})", bad_bytes},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(refusal_of(text), expected) << text;
}

TEST(BridgeMessage, ArgumentsNestedPastTheLimitAreRefusedBeforeTheyAreBuilt) {
  const std::string deeper = "invalid IPC message: the arguments nest deeper than 128 levels";
  // The arguments object is level 1 below the message; "body" may then hold 127 more levels.
  EXPECT_EQ(refusal_of(nested_args(127)), "(read)");
  EXPECT_EQ(refusal_of(nested_args(128)), deeper);
  // Deep enough to end the program by stack overflow if it were copied or written out.
  EXPECT_EQ(refusal_of(nested_args(1'000'000)), deeper);
  // Brackets inside texts are not nesting.
  EXPECT_EQ(refusal_of(R"({"cmd":"x","args":{"t":")" + std::string(10'000, '[') + R"("}})"),
            "(read)");
}

TEST(BridgeMessage, AMessagePastTheSizeLimitIsRefused) {
  const std::string body(shell::kMaxBridgeMessageBytes, 'a');
  // The text around the body takes 27 bytes, 24 before it and 3 after, so the message lands
  // exactly on the limit. One trailing space, harmless in JSON, then puts it over.
  const std::string fits = R"({"cmd":"x","args":{"t":")" +
                           body.substr(0, shell::kMaxBridgeMessageBytes - 27) + R"("}})";
  ASSERT_EQ(fits.size(), shell::kMaxBridgeMessageBytes);
  EXPECT_EQ(refusal_of(fits), "(read)");
  EXPECT_EQ(refusal_of(fits + " "), "invalid IPC message: larger than 16 MiB");
}

TEST(JsonNestingDepth, CountsArraysAndObjectsOutsideTexts) {
  // The result is the deepest level, not the number of brackets: "[[][][]]" gives 2. An escaped
  // quote does not end a text, so the brackets after it still do not count.
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"1", 0},
      {"[]", 1},
      {R"({"a":[{}]})", 3},
      {R"(["[[[", "\"[["])", 1},
      {"[[][][]]", 2},
      {"]]]][", 0},  // not JSON: the parser refuses it anyway
      {"\"unterminated [[", 0},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(shell::json_nesting_depth(text), depth) << text;
  // Counting stops past the limit.
  EXPECT_EQ(shell::json_nesting_depth(std::string(1000, '['), 10), 11);
}

}  // namespace
