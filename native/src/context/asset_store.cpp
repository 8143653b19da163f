/*
 * Serves the compiled-in page files by key and lists the policy hashes that go with an HTML page.
 * Nothing here changes the table.
 */
#include "context/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace corvantis::context {

std::optional<std::string> AssetStore::lookup(std::string_view key) const {
  const auto entries = table_.entries;
  // Finds the first key not less than the one asked for, which relies on the entries being sorted;
  // the equality test below turns a near miss into nothing.
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return std::nullopt;
  std::string plain(it->plain_size, '\0');
  // Passed in as the room available and set to the bytes written, so a body that unpacks shorter
  // than plain_size is refused like a corrupt one.
  size_t size = plain.size();
  const auto result = BrotliDecoderDecompress(
      it->compressed_size, it->compressed, &size, reinterpret_cast<uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != it->plain_size) return std::nullopt;
  return plain;
}

// An HTML key gets every script hash, then its own inline ones; other keys get an empty list.
std::vector<shell::CspHash> AssetStore::hashes_for(std::string_view key) const {
  std::vector<shell::CspHash> hashes;
  if (!key.ends_with(".html")) return hashes;
  for (const auto& hash : table_.script_hashes) {
    hashes.push_back({shell::CspHash::Kind::Script, hash});
  }
  for (const auto& page : table_.pages) {
    if (page.key != key) continue;
    for (size_t i = 0; i < page.count; ++i) hashes.push_back(page.hashes[i]);
  }
  return hashes;
}

}  // namespace corvantis::context
