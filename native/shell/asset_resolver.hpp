// How the shell answers the web view's requests for the page's files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace shell {

struct AssetResponse {
  int status = 200;
  std::string body;
  std::string content_type;
  std::map<std::string, std::string> headers;
};

// Answers a request for `request_uri`. `app_origin` is the app's own origin (scheme and
// host, e.g. "corvantis://localhost"); `requesting_origin` goes into
// Access-Control-Allow-Origin; `csp` is the configured policy, if any.
AssetResponse resolve_asset(const Assets& assets, const std::optional<std::string>& csp,
                            std::string_view app_origin, std::string_view request_uri,
                            std::string_view requesting_origin);

// Adds the hashes to "script-src" / "style-src" of a policy and writes it back as one text.
std::string policy_with_hashes(std::string_view policy, const std::vector<CspHash>& hashes);

// A content type from the file's extension (and its first bytes when the name says nothing).
std::string content_type_for(std::string_view key, std::string_view body);

}  // namespace shell
