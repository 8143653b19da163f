// The program's updater: reads the release feed over HTTP, downloads the installer, checks its
// minisign signature with the configured key and installs it the way this build's installer
// kind does (an AppImage replaces its own file).
#pragma once

#include <functional>
#include <string>

#include "shell/context.hpp"
#include "shell/semver.hpp"
#include "updates/http_fetch.hpp"
#include "updates/installer_kind.hpp"
#include "updates/minisign.hpp"
#include "updates/updater.hpp"

namespace corvantis::updates {

struct UpdaterSettings {
  std::string endpoint;  // the release feed's address
  MinisignKey key;
  shell::SemVer running;
  InstallerKind kind = InstallerKind::None;
  std::string user_agent;
  FetchLimits feed_limits;
  FetchLimits download_limits;
  // Asked while a transfer runs; true gives it up (the program is ending).
  std::function<bool()> cancelled;
};

// Limits of the feed request: 10 s to connect, 30 s for the whole answer, at most 1 MiB.
FetchLimits feed_fetch_limits();
// Limits of the installer download, which may be large and slow: 10 s to connect, an hour for
// the whole, but less than 1 KiB/s for 30 s gives it up; at most 512 MiB.
FetchLimits download_fetch_limits();

// The settings from the app configuration's "updater" object (`endpoints`, `pubkey`), the
// running version and this build's installer kind; an error when they cannot be used.
std::variant<UpdaterSettings, UpdateError> updater_settings(const shell::Context& context,
                                                            InstallerKind kind);

// Whether this program updates itself at all: not with a package identity (its store updates
// it), not without a usable release feed address and update key (every check would fail), and
// not when its installer kind cannot install a release itself (only an AppImage replaces its
// own file; Debian and RPM packages are updated by the system's package manager).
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
