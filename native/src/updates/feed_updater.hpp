// The program's updater: reads the release feed over HTTP, downloads the installer, checks its
// minisign signature with the configured key and installs it the way this build's installer
// kind does (an AppImage replaces its own file).
#pragma once

#include <functional>
#include <string>

#include "platform/http_client.hpp"
#include "shell/context.hpp"
#include "shell/semver.hpp"
#include "updates/installer_kind.hpp"
#include "updates/minisign.hpp"
#include "updates/updater.hpp"

namespace corvantis::updates {

struct UpdaterSettings {
  std::string endpoint;  // the release feed's address
  MinisignKey key;
  shell::SemVer running;
  InstallerKind kind = InstallerKind::None;
  platform::HttpSettings feed_http;
  platform::HttpSettings download_http;
  // Asked while a transfer runs; true gives it up (the program is ending).
  std::function<bool()> cancelled;
};

// The feed request: 10 s to connect, 30 s for the whole answer, at most 1 MiB; redirects are
// followed (from https only to https) and the answer may come compressed.
platform::HttpSettings feed_http_settings(std::string user_agent);
// The installer download, which may be large and slow: as the feed request, but an hour for the
// whole, less than 1 KiB/s for 30 s gives it up, and at most 512 MiB.
platform::HttpSettings download_http_settings(std::string user_agent);

// The settings from the app configuration's "updater" object (`endpoints`, `pubkey`), the
// running version and this build's installer kind; an error when they cannot be used.
std::variant<UpdaterSettings, UpdateError> updater_settings(const shell::Context& context,
                                                            InstallerKind kind);

// Whether this program updates itself at all: not with a package identity (its store updates
// it), not without a usable release feed address and update key (every check would fail), and
// not when its installer kind cannot install a release itself (only an AppImage replaces its
// own file, and only when it was started from one whose file it can name; Debian and RPM
// packages are updated by the system's package manager).
bool self_update_enabled(const shell::Context& context, InstallerKind kind);

class FeedUpdater final : public Updater {
 public:
  explicit FeedUpdater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  std::variant<std::optional<Release>, UpdateError> check() override;
  std::variant<Bytes, UpdateError> download(const Release& release) override;
  std::optional<UpdateError> verify(const Release& release, const Bytes& bytes) override;
  std::optional<UpdateError> install(const Release& release, const Bytes& bytes) override;

 private:
  UpdaterSettings settings_;
};

}  // namespace corvantis::updates
