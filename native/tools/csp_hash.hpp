// The content-security-policy hash of a script: "'sha256-" + base64(SHA-256) + "'", taken over
// the text with every CR LF turned into LF, so that a file checked out with Windows line
// endings hashes the same as its LF form.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace tools {

inline std::string csp_hash(std::string_view text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i]);
  }
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(lf.data()),
                    static_cast<gssize>(lf.size()));
  guint8 digest[32];
  gsize digest_len = sizeof digest;
  g_checksum_get_digest(checksum, digest, &digest_len);
  g_checksum_free(checksum);
  gchar* b64 = g_base64_encode(digest, digest_len);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

}  // namespace tools
