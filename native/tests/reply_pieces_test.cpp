// Large replies cut into pieces for the page: where pieces end, how kept replies are taken, and
// when one is let go before the page has taken it all.
#include "shell/reply_pieces.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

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

std::string id_of(const std::optional<std::string>& notice) {
  return notice ? nlohmann::json::parse(*notice)["pieces"].get<std::string>() : std::string();
}

TEST(ReplyPieces, AKeptReplyIsTakenPieceByPieceThenForgotten) {
  shell::ReplyPieces pieces;
  std::string text;
  while (text.size() < 2 * shell::kReplyPieceBytes + 10) text += "é€😀";
  const auto notice = pieces.keep(text, pieces.page_load());
  ASSERT_TRUE(notice);
  const auto parsed = nlohmann::json::parse(*notice);
  const std::string id = parsed["pieces"];
  EXPECT_EQ(parsed["count"], 3);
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

TEST(ReplyPieces, ManyRepliesAreKeptAtOnceUntilTheyAreTaken) {
  shell::ReplyPieces pieces;
  const std::string text(shell::kReplyPieceBytes + 1, 'x');
  std::vector<std::string> ids;
  for (int i = 0; i < 24; ++i) ids.push_back(id_of(pieces.keep(text, pieces.page_load())));
  EXPECT_EQ(pieces.kept(), 24u);
  // Read side by side, as the page reads answers asked for at once.
  for (int round = 0; round < 2; ++round) {
    for (const auto& id : ids) EXPECT_TRUE(pieces.take(id)) << round << " " << id;
  }
  EXPECT_EQ(pieces.kept(), 0u);
  EXPECT_FALSE(pieces.take("not an id"));
}

TEST(ReplyPieces, OnlyAReplyLeftUntouchedForAWhileIsLetGo) {
  using namespace std::chrono_literals;
  shell::ReplyPieces pieces;
  const auto start = shell::ReplyPieces::Clock::now();
  const std::string text(3 * shell::kReplyPieceBytes, 'x');
  const auto read = id_of(pieces.keep(text, pieces.page_load(), start));
  const auto left = id_of(pieces.keep(text, pieces.page_load(), start));
  // One is read a piece at a time, each a little less than the limit after the one before.
  const auto step = shell::kReplyAbandonedAfter - 1s;
  EXPECT_TRUE(pieces.take(read, start + step));
  EXPECT_TRUE(pieces.take(read, start + 2 * step));
  // The other was not touched since it was kept: abandoned.
  EXPECT_FALSE(pieces.take(left, start + 2 * step));
  EXPECT_TRUE(pieces.take(read, start + 3 * step));
  EXPECT_EQ(pieces.kept(), 0u);
}

TEST(ReplyPieces, APageLoadThatIsGoneTakesItsRepliesAlong) {
  shell::ReplyPieces pieces;
  const std::string text(2 * shell::kReplyPieceBytes, 'x');
  const auto gone_load = pieces.page_load();
  const auto being_read = id_of(pieces.keep(text, gone_load));
  const auto not_started = id_of(pieces.keep(text, gone_load));
  EXPECT_TRUE(pieces.take(being_read));
  pieces.page_gone();
  EXPECT_EQ(pieces.kept(), 0u);
  EXPECT_FALSE(pieces.take(being_read));
  EXPECT_FALSE(pieces.take(not_started));
  // An answer to a call of the load that is gone, coming later, is not kept; the next load's is.
  EXPECT_FALSE(pieces.keep(text, gone_load));
  EXPECT_EQ(pieces.kept(), 0u);
  EXPECT_NE(pieces.page_load(), gone_load);
  const auto next = id_of(pieces.keep(text, pieces.page_load()));
  EXPECT_TRUE(pieces.take(next));
}

}  // namespace
