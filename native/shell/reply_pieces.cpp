#include "shell/reply_pieces.hpp"

#include <glib.h>

#include <algorithm>

namespace shell {

size_t piece_end(std::string_view text, size_t offset, size_t limit) {
  if (text.size() - offset <= limit) return text.size();
  size_t end = offset + limit;
  // Back off continuation bytes (10xxxxxx) so that the piece ends before a character's first
  // byte; a run longer than any UTF-8 sequence is not text, and is cut where it stands.
  size_t back = end;
  while (back > offset && end - back < 4 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) {
    --back;
  }
  return back > offset && end - back < 4 ? back : end;
}

std::string ReplyPieces::keep(std::string text) {
  size_t count = 0;
  for (size_t offset = 0; offset < text.size(); offset = piece_end(text, offset)) ++count;
  g_autofree gchar* id = g_uuid_string_random();
  if (kept_.size() >= capacity_) kept_.pop_front();
  kept_.push_back(Kept{id, std::move(text), 0});
  return std::string("{\"pieces\":\"") + id + "\",\"count\":" + std::to_string(count) + "}";
}

std::optional<std::string> ReplyPieces::take(std::string_view id) {
  const auto it =
      std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.id == id; });
  if (it == kept_.end()) return std::nullopt;
  const size_t end = piece_end(it->text, it->offset);
  std::string piece = it->text.substr(it->offset, end - it->offset);
  it->offset = end;
  if (it->offset >= it->text.size()) kept_.erase(it);
  return piece;
}

}  // namespace shell
