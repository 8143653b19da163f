// Large replies of the command bridge, handed to the page piece by piece. Turning a reply into a
// JavaScript value takes the main thread a time that grows with the reply's size; a reply longer
// than kReplyPieceBytes is kept here instead, and the page takes it in pieces, one message each,
// so that the window's own events are handled between them.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr size_t kReplyPieceBytes = size_t{256} << 10;

// Where the piece of `text` that starts at `offset` ends: at most `limit` bytes on, and never
// inside a UTF-8 sequence (each piece becomes a text of its own on the page).
size_t piece_end(std::string_view text, size_t offset, size_t limit = kReplyPieceBytes);

// The replies kept for one web view. Main thread only.
class ReplyPieces {
 public:
  // At most `capacity` replies are kept; a page that never takes its pieces (it was reloaded
  // meanwhile) loses its oldest one to a newer reply.
  explicit ReplyPieces(size_t capacity = 8) : capacity_(capacity) {}

  // Keeps `text`; answers the JSON text that tells the page how to take it:
  // {"pieces": <id>, "count": <number of pieces>}.
  std::string keep(std::string text);

  // The next piece of the reply kept under `id`, or nothing for an id that is not kept. A reply
  // is forgotten with its last piece.
  std::optional<std::string> take(std::string_view id);

  size_t kept() const { return kept_.size(); }

 private:
  struct Kept {
    std::string id;
    std::string text;
    size_t offset = 0;
  };
  std::deque<Kept> kept_;
  size_t capacity_;
};

}  // namespace shell
