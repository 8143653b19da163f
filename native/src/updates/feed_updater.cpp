/*
 * Finds, downloads, checks and installs a new release, reporting failures as UpdateError texts.
 * updater_settings gathers the configuration, which FeedUpdater then keeps. check may yield a
 * Release from the feed, download fetches its file and returns the bytes only after verify accepts
 * them, and install writes the bytes over the AppImage the program was started from. Both requests
 * go through fetch and differ only in their settings, address and wording.
 */
#include "updates/feed_updater.hpp"

#include "build_settings.hpp"
#include "platform/package_identity.hpp"
#include "platform/self_update.hpp"
#include "updates/release_feed.hpp"

namespace corvantis::updates {
namespace {

// What a GET is for, in the updater's errors.
struct Fetching {
  std::string doing;  // "reading the update feed"
  std::string thing;  // "the update feed"
};

// A GET of `url` that answered with a 2xx status, or the updater's error.
std::variant<platform::HttpResponse, UpdateError> fetch(const platform::HttpSettings& settings,
                                                        const std::string& url,
                                                        const std::function<bool()>& cancelled,
                                                        const Fetching& what) {
  auto client = platform::HttpClient::create(settings);
  if (auto* error = std::get_if<std::string>(&client)) {
    return UpdateError{what.doing + " failed: " + *error};
  }
  platform::HttpRequest request;
  request.url = url;
  auto fetched =
      std::get<std::shared_ptr<platform::HttpClient>>(client)->perform(request, cancelled);
  if (auto* failure = std::get_if<platform::HttpFailure>(&fetched)) {
    if (failure->timed_out) return UpdateError{what.doing + " took too long"};
    if (failure->too_large) return UpdateError{what.doing + " is larger than the updater accepts"};
    return UpdateError{what.doing + " failed: " + failure->description};
  }
  auto& response = std::get<platform::HttpResponse>(fetched);
  // A server's error page can arrive as a complete response; without this test its text would be
  // parsed as the feed or checked as the installer.
  if (response.status < 200 || response.status > 299) {
    return UpdateError{what.thing + " answered with HTTP status " +
                       std::to_string(response.status)};
  }
  // `response` refers into the `fetched` variant, so without the move the whole body, up to 512
  // MiB for a download, would be copied.
  return std::move(response);
}

}  // namespace

platform::HttpSettings feed_http_settings(std::string user_agent) {
  platform::HttpSettings settings;
  settings.user_agent = std::move(user_agent);
  settings.max_body_bytes = size_t{1} << 20;
  settings.follow_redirects = true;
  settings.accept_compression = true;
  return settings;
}

platform::HttpSettings download_http_settings(std::string user_agent) {
  // Starting from the feed's settings keeps the user agent, redirects and compression the same;
  // only the limits below differ.
  platform::HttpSettings settings = feed_http_settings(std::move(user_agent));
  settings.request_timeout = std::chrono::hours(1);
  settings.stall_bytes_per_second = 1024;
  settings.stall_time = std::chrono::seconds(30);
  settings.max_body_bytes = size_t{512} << 20;
  return settings;
}

std::variant<UpdaterSettings, UpdateError> updater_settings(const shell::Context& context,
                                                            InstallerKind kind) {
  const auto& plugins = context.config.plugins;
  const auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) {
    return UpdateError{"the updater is not configured"};
  }
  const auto endpoints = updater->find("endpoints");
  // The order matters: empty() is asked before the first element is touched. Only that element is
  // used; further endpoints are ignored.
  if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() ||
      !(*endpoints)[0].is_string()) {
    return UpdateError{"the updater has no release feed address"};
  }
  const auto pubkey = updater->find("pubkey");
  std::optional<MinisignKey> key;
  // Reading a string from another JSON type would throw, hence the test. A missing, non-text or
  // unparsable key leaves `key` empty and ends in the same error.
  if (pubkey != updater->end() && pubkey->is_string()) {
    key = parse_configured_key(pubkey->get<std::string>());
  }
  if (!key) return UpdateError{"the updater's public key cannot be read"};

  // `cancelled` stays unset here; a caller that wants to stop transfers sets it before giving the
  // settings to FeedUpdater, which has no setter for it.
  UpdaterSettings settings;
  settings.endpoint = (*endpoints)[0].get<std::string>();
  settings.key = *key;
  settings.running = context.package_info.version;
  settings.kind = kind;
  settings.feed_http = feed_http_settings(std::string(build::kUserAgent));
  settings.download_http = download_http_settings(std::string(build::kUserAgent));
  return settings;
}

bool self_update_enabled(const shell::Context& context, InstallerKind kind) {
  if (platform::has_package_identity()) return false;
  if (kind != InstallerKind::AppImage) return false;
  // Without the file it runs from, an AppImage build has nothing to replace: its install would
  // only fail.
  if (!platform::appimage_path()) return false;
  return std::holds_alternative<UpdaterSettings>(updater_settings(context, kind));
}

std::variant<std::optional<Release>, UpdateError> FeedUpdater::check() {
  auto fetched = fetch(settings_.feed_http, settings_.endpoint, settings_.cancelled,
                       {"reading the update feed", "the update feed"});
  if (auto* error = std::get_if<UpdateError>(&fetched)) return std::move(*error);
  const auto& response = std::get<platform::HttpResponse>(fetched);
  return read_release_feed(response.body, settings_.running, feed_platform(settings_.kind));
}

std::variant<Bytes, UpdateError> FeedUpdater::download(const Release& release) {
  auto fetched = fetch(settings_.download_http, release.url, settings_.cancelled,
                       {"downloading the update", "the update download"});
  if (auto* error = std::get_if<UpdateError>(&fetched)) return std::move(*error);
  std::string body = std::move(std::get<platform::HttpResponse>(fetched).body);
  Bytes bytes(body.begin(), body.end());
  // Frees the response text before the signature check, so a 300 MiB installer is held twice only
  // around the copy above.
  body = std::string();
  // An installer that fails the check is dropped here, and the caller gets just the error.
  if (auto error = verify(release, bytes)) return *error;
  return bytes;
}

std::optional<UpdateError> FeedUpdater::verify(const Release& release, const Bytes& bytes) {
  // The version from the feed goes in too, so a valid signature made for another version is
  // refused.
  if (auto failure =
          verify_release_signature(settings_.key, release.signature, bytes, release.version)) {
    return UpdateError{failure->text};
  }
  return std::nullopt;
}

// Checks no signature itself: the bytes must come from download or have passed verify. The release
// is not needed, because the target is the file the program was started from.
std::optional<UpdateError> FeedUpdater::install(const Release&, const Bytes& bytes) {
  if (settings_.kind != InstallerKind::AppImage) {
    return UpdateError{"this build cannot install updates itself"};
  }
  const auto target = platform::appimage_path();
  if (!target) {
    return UpdateError{"the program was not started from an AppImage, so it cannot replace itself"};
  }
  if (auto error = platform::replace_executable(*target, bytes)) {
    return UpdateError{"installing the update failed: " + *error};
  }
  return std::nullopt;
}

}  // namespace corvantis::updates
