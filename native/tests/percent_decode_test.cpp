/*
 * Checks percent decoding in a single pass and repeated until the text is stable, with broken
 * escapes left as they are.
 */
#include "shell/percent_decode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentDecode, OneRoundAndBrokenEscapesKept) {
  // A pass does not reread its output: %252F stops at %2F.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/a%20b", "/a b"},
      {"%2f%2F%5c", "//\\"},
      {"%252F", "%2F"},
      {"%", "%"},
      {"a%4", "a%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"%00", std::string(1, '\0')},
  };
  for (const auto& [text, decoded] : cases) {
    EXPECT_EQ(shell::percent_decode(text), decoded) << text;
  }
}

TEST(PercentDecode, FullyUntilNothingChanges) {
  // %25252e%2525 goes through %252e%25 and %2e% to .%, whose lone % ends the rounds.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/a%2Fb", "/a/b"},
      {"%252F", "/"},
      {"%25252e%2525", ".%"},
      {"%2525zz", "%zz"},
      {"a%4", "a%4"},
  };
  for (const auto& [text, decoded] : cases) {
    EXPECT_EQ(shell::percent_decode_fully(text), decoded) << text;
  }
}

}  // namespace
