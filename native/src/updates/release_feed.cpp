/*
 * Turns the feed's text into one of three answers: a release to offer, nothing, or an error text.
 * The version is judged first, so a feed that is not newer gives nothing even when its platform
 * entries are missing or malformed. The signature only has to be non-empty text here; its content
 * is not checked.
 */
#include "updates/release_feed.hpp"

#include <nlohmann/json.hpp>

namespace corvantis::updates {
namespace {

using nlohmann::json;

UpdateError feed_error(const std::string& what) { return UpdateError{"the update feed " + what}; }

// A member of another type counts as absent, so a numeric `notes` becomes empty text while a
// numeric `version` is refused.
std::optional<std::string> text_member(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::variant<std::optional<Release>, UpdateError> read_release_feed(std::string_view json_text,
                                                                    const shell::SemVer& running,
                                                                    std::string_view platform) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing.
  const json feed = json::parse(json_text, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return feed_error("is not a JSON object");
  const auto version = text_member(feed, "version");
  if (!version) return feed_error("names no version");
  const auto parsed = shell::SemVer::parse(*version);
  if (!parsed) return feed_error("names a version that is not a semantic version: " + *version);
  // An equal version is not newer either: running 1.2.0 against a feed at 1.2.0 gives an empty
  // optional, which is no error.
  if (!(*parsed > running)) return std::optional<Release>();

  const auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) return feed_error("lists no platforms");
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return feed_error("has no installer for " + std::string(platform));
  }
  Release release;
  release.version = *version;
  release.notes = text_member(feed, "notes").value_or("");
  release.pub_date = text_member(feed, "pubDate").value_or("");
  const auto url = text_member(*entry, "url");
  const auto signature = text_member(*entry, "signature");
  if (!url || !(url->starts_with("https://") || url->starts_with("http://"))) {
    return feed_error("gives no http or https address for the installer of " +
                      std::string(platform));
  }
  if (!signature || signature->empty()) {
    return feed_error("gives no signature for the installer of " + std::string(platform));
  }
  release.url = *url;
  release.signature = *signature;
  return std::optional<Release>(std::move(release));
}

}  // namespace corvantis::updates
