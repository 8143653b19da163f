// The release feed: one JSON document that announces the newest release.
//
//   {
//     "version": "1.2.0",
//     "notes": "What changed",                      (optional)
//     "pubDate": "2025-06-01T12:00:00Z",            (optional)
//     "platforms": {
//       "linux-x86_64-appimage": {
//         "url": "https://…/Corvantis-1.2.0-x86_64.AppImage",
//         "signature": "untrusted comment: …\n…\ntrusted comment: …\tversion:1.2.0\n…\n"
//       }
//     }
//   }
//
// `version` is a semantic version; `signature` is the text of the installer's .minisig file,
// whose trusted comment names the same version (see `signed_version`).
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "shell/semver.hpp"
#include "updates/updater.hpp"

namespace corvantis::updates {

// The release for `platform` when the feed's version is newer than `running`; nothing when it
// is not newer. Whatever the feed holds for other platforms is not looked at.
std::variant<std::optional<Release>, UpdateError> read_release_feed(std::string_view json_text,
                                                                    const shell::SemVer& running,
                                                                    std::string_view platform);

}  // namespace corvantis::updates
