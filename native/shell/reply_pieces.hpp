// Large replies of the command bridge, handed to the page piece by piece. Turning a reply into a
// JavaScript value takes the main thread a time that grows with the reply's size; a reply longer
// than kReplyPieceBytes is kept here instead, and the page takes it in pieces, one message each,
// so that the window's own events are handled between them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr size_t kReplyPieceBytes = size_t{256} << 10;

// A kept reply that the page has not touched for this long (neither a piece taken nor, at
// first, the reply kept) is taken for abandoned: the page stopped reading it.
inline constexpr std::chrono::seconds kReplyAbandonedAfter{60};

// Where the piece of `text` that starts at `offset` ends: at most `limit` bytes on, and never
// inside a UTF-8 sequence (each piece becomes a text of its own on the page).
size_t piece_end(std::string_view text, size_t offset, size_t limit = kReplyPieceBytes);

// The replies kept for one web view. A reply is kept until the page has taken its last piece,
// and is let go before that only when the page has abandoned it: the page load that asked for
// it is gone, or it was left untouched for kReplyAbandonedAfter. However many replies the page
// reads at once, none that it is still reading is let go. Main thread only.
class ReplyPieces {
 public:
  using Clock = std::chrono::steady_clock;

  // The page load the web view shows now; a call records it when it is made, and its reply is
  // kept only while that load lasts.
  uint64_t page_load() const { return page_load_; }

  // The page load is gone (a reload, a new page, or its web process ended): every reply kept
  // for it is let go, and none is kept for it any more.
  void page_gone();

  // Keeps `text`, the reply to a call of page load `load`, and answers the JSON text that tells
  // the page how to take it: {"pieces": <id>, "count": <number of pieces>}. Nothing when that
  // load is gone. Lets go of the replies abandoned by `now` first.
  std::optional<std::string> keep(std::string text, uint64_t load,
                                  Clock::time_point now = Clock::now());

  // The next piece of the reply kept under `id`, or nothing for an id that is not kept. A reply
  // is forgotten with its last piece. Lets go of the replies abandoned by `now` first.
  std::optional<std::string> take(std::string_view id, Clock::time_point now = Clock::now());

  size_t kept() const { return kept_.size(); }

 private:
  struct Kept {
    std::string id;
    std::string text;
    size_t offset = 0;
    Clock::time_point touched;
  };
  void let_go_abandoned(Clock::time_point now);

  std::deque<Kept> kept_;
  uint64_t page_load_ = 0;
};

}  // namespace shell
