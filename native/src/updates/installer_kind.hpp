// The kind of installer that delivers this build, fixed when the build is made.
#pragma once

#include <string>
#include <string_view>

namespace corvantis::updates {

enum class InstallerKind { Deb, Rpm, AppImage, Msi, Nsis, None };

// The kind a build setting names ("deb", "rpm", "appimage", "msi", "nsis"); None for anything
// else.
InstallerKind installer_kind_from(std::string_view name);

// This build's kind.
InstallerKind build_installer_kind();

// Whether a ready update may be installed without the user asking: NSIS and AppImage builds.
bool allows_silent_install(InstallerKind kind);

// The release feed's name for this build's installer: "linux-<machine>-<kind>", as
// "linux-x86_64-appimage".
std::string feed_platform(InstallerKind kind);

}  // namespace corvantis::updates
