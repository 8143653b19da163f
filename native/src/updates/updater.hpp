// The application updater as the update steps see it: a check of the release feed, the signed
// download, a second signature check and the install. The program's own is `FeedUpdater`;
// tests put fakes in its place. Every operation blocks, so callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvantis::updates {

// A release as the feed describes it for this build.
struct Release {
  std::string version;  // the version text, exactly as the feed gives it
  std::string notes;
  std::string pub_date;
  std::string url;        // where this build's installer is downloaded
  std::string signature;  // the installer's minisign signature (the .minisig file's text)
};

using Bytes = std::vector<uint8_t>;

// Every updater error has a display text; that text is what the commands answer.
struct UpdateError {
  std::string text;
};

class Updater {
 public:
  virtual ~Updater() = default;

  // Asks the release feed whether a release newer than the running program is offered.
  virtual std::variant<std::optional<Release>, UpdateError> check() = 0;
  // Fetches the release's installer and verifies its signature, the signed version included.
  virtual std::variant<Bytes, UpdateError> download(const Release& release) = 0;
  // Verifies the bytes against the release's signature once more.
  virtual std::optional<UpdateError> verify(const Release& release, const Bytes& bytes) = 0;
  // Puts the installer in place of the running program.
  virtual std::optional<UpdateError> install(const Release& release, const Bytes& bytes) = 0;
};

// The updater, or the error that kept it from being built.
using ObtainedUpdater = std::variant<std::shared_ptr<Updater>, UpdateError>;

}  // namespace corvantis::updates
