#include "updates/feed_updater.hpp"

#include "platform/package_identity.hpp"
#include "platform/self_update.hpp"
#include "updates/release_feed.hpp"

namespace corvantis::updates {
namespace {

std::string transfer_failure(std::string_view what, const FetchFailure& failure) {
  if (failure.timed_out) return std::string(what) + " took too long";
  if (failure.too_large) return std::string(what) + " is larger than the updater accepts";
  return std::string(what) + " failed: " + failure.text;
}

}  // namespace

FetchLimits feed_fetch_limits() { return FetchLimits{}; }

FetchLimits download_fetch_limits() {
  FetchLimits limits;
  limits.total = std::chrono::hours(1);
  limits.stall_bytes_per_second = 1024;
  limits.stall_time = std::chrono::seconds(30);
  limits.max_bytes = size_t{512} << 20;
  return limits;
}

std::variant<UpdaterSettings, UpdateError> updater_settings(const shell::Context& context,
                                                            InstallerKind kind) {
  const auto& plugins = context.config.plugins;
  const auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) {
    return UpdateError{"the updater is not configured"};
  }
  const auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() ||
      !(*endpoints)[0].is_string()) {
    return UpdateError{"the updater has no release feed address"};
  }
  const auto pubkey = updater->find("pubkey");
  std::optional<MinisignKey> key;
  if (pubkey != updater->end() && pubkey->is_string()) {
    key = parse_configured_key(pubkey->get<std::string>());
  }
  if (!key) return UpdateError{"the updater's public key cannot be read"};

  UpdaterSettings settings;
  settings.endpoint = (*endpoints)[0].get<std::string>();
  settings.key = *key;
  settings.running = context.package_info.version;
  settings.kind = kind;
  settings.user_agent = "Corvantis-Desktop/" + context.config.version + " (linux)";
  settings.feed_limits = feed_fetch_limits();
  settings.download_limits = download_fetch_limits();
  return settings;
}

bool self_update_enabled(const shell::Context& context, InstallerKind kind) {
  if (platform::has_package_identity()) return false;
  if (kind != InstallerKind::AppImage) return false;
  return std::holds_alternative<UpdaterSettings>(updater_settings(context, kind));
}

std::variant<std::optional<Release>, UpdateError> FeedUpdater::check() {
  auto fetched = http_get(settings_.endpoint, settings_.feed_limits, settings_.user_agent,
                          settings_.cancelled);
  if (auto* failure = std::get_if<FetchFailure>(&fetched)) {
    return UpdateError{transfer_failure("reading the update feed", *failure)};
  }
  const auto& response = std::get<FetchResponse>(fetched);
  if (response.status < 200 || response.status > 299) {
    return UpdateError{"the update feed answered with HTTP status " +
                       std::to_string(response.status)};
  }
  const std::string_view text(reinterpret_cast<const char*>(response.body.data()),
                              response.body.size());
  return read_release_feed(text, settings_.running, feed_platform(settings_.kind));
}

std::variant<Bytes, UpdateError> FeedUpdater::download(const Release& release) {
  auto fetched =
      http_get(release.url, settings_.download_limits, settings_.user_agent, settings_.cancelled);
  if (auto* failure = std::get_if<FetchFailure>(&fetched)) {
    return UpdateError{transfer_failure("downloading the update", *failure)};
  }
  auto& response = std::get<FetchResponse>(fetched);
  if (response.status < 200 || response.status > 299) {
    return UpdateError{"the update download answered with HTTP status " +
                       std::to_string(response.status)};
  }
  Bytes bytes = std::move(response.body);
  if (auto error = verify(release, bytes)) return *error;
  return bytes;
}

std::optional<UpdateError> FeedUpdater::verify(const Release& release, const Bytes& bytes) {
  if (auto failure =
          verify_release_signature(settings_.key, release.signature, bytes, release.version)) {
    return UpdateError{failure->text};
  }
  return std::nullopt;
}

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
