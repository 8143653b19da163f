// Semantic versions: what parses, and the order of precedence, for pre-release numbers of any
// length too.
#include "shell/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Versions with a missing part, a leading zero, an empty pre-release or a "v" in front give no
// value, where a lenient parser might repair them.
TEST(SemVer, ParsesAndOrders) {
  EXPECT_FALSE(shell::SemVer::parse("1.0").has_value());
  EXPECT_FALSE(shell::SemVer::parse("01.0.0").has_value());
  EXPECT_FALSE(shell::SemVer::parse("1.0.0-").has_value());
  EXPECT_FALSE(shell::SemVer::parse("v1.0.0").has_value());
  // Each entry ranks below the next. beta.2 before beta.11 needs a comparison by number, since as
  // text "11" sorts before "2"; alpha before alpha.1 shows that a longer list wins when the shared
  // part is equal.
  const std::vector<std::string> ascending{"0.9.9",        "1.0.0-alpha",   "1.0.0-alpha.1",
                                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                                           "1.0.0",        "1.0.1",         "1.10.0"};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto a = shell::SemVer::parse(ascending[i]);
    const auto b = shell::SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
  // Build metadata takes no part in equality, yet to_string still writes it back.
  EXPECT_EQ(*shell::SemVer::parse("1.0.0+build.5"), *shell::SemVer::parse("1.0.0"));
  EXPECT_EQ(shell::SemVer::parse("1.2.3-rc.1+b")->to_string(), "1.2.3-rc.1+b");
}

TEST(SemVer, PreReleaseNumbersOfAnyLength) {
  // The pair around 18446744073709551615 straddles the largest unsigned 64-bit value, where a
  // converted number would wrap to 0 or saturate.
  struct Case {
    std::string lower, higher;
  };
  // Numbers far beyond 64 bits compare by value, never by conversion.
  const std::vector<Case> cases{
      {"3.0.2-1", "3.0.2-84934184934191032391032"},
      {"3.0.2-18446744073709551615", "3.0.2-18446744073709551616"},
      {"3.0.2-99999999999999999999", "3.0.2-100000000000000000000"},
      {"3.0.2-84934184934191032391031", "3.0.2-84934184934191032391032"},
      {"3.0.2-84934184934191032391032", "3.0.2-84934184934191032391032.1"},
      {"3.0.2-84934184934191032391032", "3.0.2-a"},  // numbers rank below names
      {"3.0.2-84934184934191032391032", "3.0.2"},
  };
  // Both directions are checked, so that < and > cannot disagree about a pair.
  for (const auto& c : cases) {
    const auto a = shell::SemVer::parse(c.lower);
    const auto b = shell::SemVer::parse(c.higher);
    ASSERT_TRUE(a && b) << c.lower << " / " << c.higher;
    EXPECT_LT(*a, *b) << c.lower << " < " << c.higher;
    EXPECT_GT(*b, *a) << c.higher << " > " << c.lower;
  }
  const auto big = shell::SemVer::parse("3.0.2-84934184934191032391032");
  EXPECT_EQ(*big, *shell::SemVer::parse("3.0.2-84934184934191032391032+other"));
}

}  // namespace
