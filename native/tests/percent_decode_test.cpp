#include "shell/percent_decode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentDecode, OneRoundAndBrokenEscapesKept) {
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

TEST(PercentDecode, EscapesOfGivenBytes) {
  EXPECT_TRUE(shell::has_escape_of("/a%2Fb", "./"));
  EXPECT_TRUE(shell::has_escape_of("/a%2eb", "./"));
  EXPECT_TRUE(shell::has_escape_of("%%2f", "/"));
  EXPECT_FALSE(shell::has_escape_of("/a%252Fb", "./"));
  EXPECT_FALSE(shell::has_escape_of("/a/b.c", "./"));
  EXPECT_FALSE(shell::has_escape_of("%2", "/"));
}

}  // namespace
