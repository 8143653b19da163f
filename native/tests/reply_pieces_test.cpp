// Large replies cut into pieces for the page: where pieces end, and how kept replies are taken.
#include "shell/reply_pieces.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(ReplyPieces, PiecesEndBeforeACharactersFirstByte) {
  struct Case {
    const char* name;
    std::string text;
    size_t offset, limit, end;
  };
  const Case cases[] = {
      {"short text: all of it", "abc", 0, 8, 3},
      {"plain text: at the limit", "abcdefgh", 0, 4, 4},
      {"two-byte character across the limit", "abcé", 0, 4, 3},
      {"four-byte character across the limit", "a😀b", 0, 3, 1},
      {"character ends at the limit", "ab€c", 0, 5, 5},
      {"from an offset", "abcé€", 3, 3, 5},
      {"not text: cut where it stands", std::string("a") + std::string(6, '\x80'), 0, 5, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::piece_end(c.text, c.offset, c.limit), c.end) << c.name;
  }
}

TEST(ReplyPieces, AKeptReplyIsTakenPieceByPieceThenForgotten) {
  shell::ReplyPieces pieces;
  std::string text;
  while (text.size() < 2 * shell::kReplyPieceBytes + 10) text += "é€😀";
  const auto notice = nlohmann::json::parse(pieces.keep(text));
  const std::string id = notice["pieces"];
  EXPECT_EQ(notice["count"], 3);
  std::string whole;
  for (int i = 0; i < 3; ++i) {
    auto piece = pieces.take(id);
    ASSERT_TRUE(piece) << i;
    EXPECT_LE(piece->size(), shell::kReplyPieceBytes);
    whole += *piece;
  }
  EXPECT_EQ(whole, text);
  EXPECT_FALSE(pieces.take(id));
  EXPECT_EQ(pieces.kept(), 0u);
}

TEST(ReplyPieces, TheOldestReplyGivesWayWhenTooManyAreKept) {
  shell::ReplyPieces pieces(2);
  const auto id_of = [](const std::string& notice) {
    return nlohmann::json::parse(notice)["pieces"].get<std::string>();
  };
  const auto first = id_of(pieces.keep("one"));
  const auto second = id_of(pieces.keep("two"));
  const auto third = id_of(pieces.keep("three"));
  EXPECT_FALSE(pieces.take(first));
  EXPECT_EQ(pieces.take(second), "two");
  EXPECT_EQ(pieces.take(third), "three");
  EXPECT_FALSE(pieces.take("not an id"));
}

}  // namespace
