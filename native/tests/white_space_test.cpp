/*
 * Tests classification, trimming and splitting of white space at the level of Unicode code points.
 * The first test gives single code points to the predicate, while the others pass UTF-8 text, so
 * they also cover multi-byte spaces and malformed bytes.
 */
#include "shell/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string_view>;

TEST(WhiteSpace, TheUnicodePropertyIncludingWhatGLibLeavesOut) {
  for (const char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0',
                           U'\u1680', U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F',
                           U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(shell::is_white_space(c)) << static_cast<uint32_t>(c);
  }
  // Near misses: U+0084 sits just before U+0085, and U+200B just after U+200A.
  for (const char32_t c : {U'\0', U'a', U'\u200B', U'\u180E', U'\uFEFF', U'\u0084'}) {
    EXPECT_FALSE(shell::is_white_space(c)) << static_cast<uint32_t>(c);
  }
}

TEST(WhiteSpace, Trim) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\v\n", ""},
      {"\xC2\x85" "ana@x.ro" "\xE3\x80\x80", "ana@x.ro"},
      {"\xE2\x80\xAF a b \xC2\xA0", "a b"},
      // Bytes that are not UTF-8, and a NUL, are not white space.
      {" \xE2\x80 ", "\xE2\x80"},
      {std::string(" a\0 ", 4), std::string("a\0", 2)},
      {"\x80\x80\x80 ", "\x80\x80\x80"},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(shell::trim_white_space(text), trimmed) << text;
  }
}

TEST(WhiteSpace, Split) {
  EXPECT_EQ(shell::split_at_white_space(""), Words{});
  EXPECT_EQ(shell::split_at_white_space("  \v "), Words{});
  // The literal breaks after \x85 because a hex escape takes every hex digit that follows; joined,
  // it would read \x851.
  EXPECT_EQ(shell::split_at_white_space("show 5\xC2\x85" "1.0.0\n"),
            (Words{"show", "5", "1.0.0"}));
  EXPECT_EQ(shell::split_at_white_space("a\xFF b\xE2\x80"), (Words{"a\xFF", "b\xE2\x80"}));
}

}  // namespace
