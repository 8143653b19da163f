/*
 * Cuts long replies into pieces on UTF-8 boundaries and hands them out by random id. Both keep and
 * take first drop replies left untouched too long, and a page load counter turns away replies
 * meant for a page that is gone.
 */
#include "shell/reply_pieces.hpp"

#include <glib.h>

#include <algorithm>

namespace shell {

// `offset` must not exceed the text's size, as the subtraction is unsigned.
size_t piece_end(std::string_view text, size_t offset, size_t limit) {
  if (text.size() - offset <= limit) return text.size();
  size_t end = offset + limit;
  // Back off continuation bytes (10xxxxxx) so that the piece ends before a character's first
  // byte; a run longer than any UTF-8 sequence is not text, and is cut where it stands.
  size_t back = end;
  while (back > offset && end - back < 4 &&
         (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) {
    --back;
  }
  // If the limit falls on the third byte of a three-byte character, the cut moves back two bytes
  // and the whole character goes into the next piece.
  return back > offset && end - back < 4 ? back : end;
}

void ReplyPieces::page_gone() {
  kept_.clear();
  ++page_load_;
}

void ReplyPieces::let_go_abandoned(Clock::time_point now) {
  std::erase_if(kept_,
                [now](const Kept& kept) { return now - kept.touched >= kReplyAbandonedAfter; });
}

std::optional<std::string> ReplyPieces::keep(std::string text, uint64_t load,
                                             Clock::time_point now) {
  let_go_abandoned(now);
  if (load != page_load_) return std::nullopt;
  size_t count = 0;
  // Counts with the same function that take cuts with, so the announced count matches the pieces
  // delivered.
  for (size_t offset = 0; offset < text.size(); offset = piece_end(text, offset)) ++count;
  g_autofree gchar* id = g_uuid_string_random();
  kept_.push_back(Kept{id, std::move(text), 0, now});
  return std::string("{\"pieces\":\"") + id + "\",\"count\":" + std::to_string(count) + "}";
}

std::optional<std::string> ReplyPieces::take(std::string_view id, Clock::time_point now) {
  let_go_abandoned(now);
  const auto it =
      std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.id == id; });
  if (it == kept_.end()) return std::nullopt;
  const size_t end = piece_end(it->text, it->offset);
  std::string piece = it->text.substr(it->offset, end - it->offset);
  it->offset = end;
  it->touched = now;
  if (it->offset >= it->text.size()) kept_.erase(it);
  return piece;
}

}  // namespace shell
