#include "updates/installer_kind.hpp"

#include "build_settings.hpp"

namespace corvantis::updates {

InstallerKind installer_kind_from(std::string_view name) {
  if (name == "deb") return InstallerKind::Deb;
  if (name == "rpm") return InstallerKind::Rpm;
  if (name == "appimage") return InstallerKind::AppImage;
  if (name == "msi") return InstallerKind::Msi;
  if (name == "nsis") return InstallerKind::Nsis;
  return InstallerKind::None;
}

InstallerKind build_installer_kind() { return installer_kind_from(build::kInstallerKind); }

bool allows_silent_install(InstallerKind kind) {
  return kind == InstallerKind::Nsis || kind == InstallerKind::AppImage;
}

std::string feed_platform(InstallerKind kind) {
#if defined(__x86_64__)
  constexpr std::string_view machine = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view machine = "aarch64";
#elif defined(__i386__)
  constexpr std::string_view machine = "i686";
#else
  constexpr std::string_view machine = "unknown";
#endif
  std::string_view word = "none";
  switch (kind) {
    case InstallerKind::Deb: word = "deb"; break;
    case InstallerKind::Rpm: word = "rpm"; break;
    case InstallerKind::AppImage: word = "appimage"; break;
    case InstallerKind::Msi: word = "msi"; break;
    case InstallerKind::Nsis: word = "nsis"; break;
    case InstallerKind::None: break;
  }
  return "linux-" + std::string(machine) + "-" + std::string(word);
}

}  // namespace corvantis::updates
