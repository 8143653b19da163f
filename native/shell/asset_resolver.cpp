/*
 * Turns a request address into one of the page's stored files. The address is cut down to a path,
 * up to four keys made from it are looked up in turn, and the first hit supplies the body. The key
 * that hit, and if need be the first bytes, decide the content type; for an ".html" key the
 * configured policy is parsed, extended with that page's hashes and written back as a header. The
 * functions work on their arguments alone and keep nothing between requests.
 */
#include "shell/asset_resolver.hpp"

#include <glib.h>

#include <array>
#include <utility>
#include <vector>

#include "shell/percent_decode.hpp"

namespace shell {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Keeps the directives in their written order, and a repeated name stays a separate entry, so
// writing the list back does not reorder or merge the policy.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    const std::string_view part = trim(policy.substr(0, end));
    // With no ';' left the view becomes empty, which ends the loop after this last part.
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    if (part.empty()) continue;
    Directive directive;
    std::string_view rest = part;
    bool first = true;
    while (!rest.empty()) {
      const auto space = rest.find_first_of(" \t");
      const std::string_view token = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view{} : trim(rest.substr(space));
      if (token.empty()) continue;
      if (first) {
        directive.name = std::string(token);
        first = false;
      } else {
        directive.sources.emplace_back(token);
      }
    }
    directives.push_back(std::move(directive));
  }
  return directives;
}

}  // namespace

std::string policy_with_hashes(std::string_view policy, const std::vector<CspHash>& hashes) {
  auto directives = parse_policy(policy);
  // Finds the first directive of that name or appends an empty one. The reference points into the
  // vector, so a later append may invalidate it; it is used up before the next call. "script-src
  // 'self'" with one script hash becomes "script-src 'self' 'sha256-…'".
  auto directive = [&](const char* name) -> Directive& {
    for (auto& d : directives) {
      if (d.name == name) return d;
    }
    directives.push_back(Directive{name, {}});
    return directives.back();
  };
  for (const auto& hash : hashes) {
    if (hash.value.empty()) continue;
    auto& target = directive(hash.kind == CspHash::Kind::Script ? "script-src" : "style-src");
    target.sources.emplace_back(hash.value);
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& source : d.sources) out += " " + source;
  }
  return out;
}

std::string content_type_for(std::string_view key, std::string_view body) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (key.ends_with(extension)) return std::string(type);
  }
  // Reached when no extension matched. Leading blanks within the first 64 bytes are skipped, so
  // "\n<svg" still counts as SVG.
  const std::string_view start = trim(body.substr(0, 64));
  if (start.starts_with("<!") || start.starts_with("<html")) return "text/html";
  if (start.starts_with("<svg") || start.starts_with("<?xml")) return "image/svg+xml";
  return "application/octet-stream";
}

AssetResponse resolve_asset(const Assets& assets, const std::optional<std::string>& csp,
                            std::string_view app_origin, std::string_view request_uri,
                            std::string_view requesting_origin) {
  std::string_view address = request_uri.substr(0, request_uri.find_first_of("?#"));
  std::string_view raw_path;
  if (address.starts_with(app_origin)) raw_path = address.substr(app_origin.size());
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string path = percent_decode(raw_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::array<std::string, 4> tries{"/" + path, "/" + path + ".html",
                                         "/" + path + "/index.html", "/index.html"};
  std::optional<std::string> body;
  std::string found;
  for (size_t i = 0; i < tries.size(); ++i) {
    body = assets.lookup(tries[i]);
    if (body) {
      found = tries[i];
      break;
    }
    if (i + 1 < tries.size()) {
      g_debug("asset %s not found; trying %s", tries[i].c_str(), tries[i + 1].c_str());
    }
  }
  AssetResponse response;
  // The last key tried is "/index.html" for every path, so an unknown path gets the index page and
  // this answer means that even that page is missing.
  if (!body) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + path;
    return response;
  }

  // The type follows the key that hit, not the one requested: "/docs" answered by "/docs.html" is
  // text/html.
  response.content_type = content_type_for(found, *body);
  if (found.ends_with(".html") && csp) {
    response.headers["Content-Security-Policy"] =
        policy_with_hashes(*csp, assets.hashes_for(found));
  }
  response.headers["Access-Control-Allow-Origin"] = std::string(requesting_origin);
  // Moved out last, because the content type is worked out from these bytes.
  response.body = std::move(*body);
  return response;
}

}  // namespace shell
