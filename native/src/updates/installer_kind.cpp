/*
 * Translates between InstallerKind values and the words used for them, in both directions through
 * one table.
 */
#include "updates/installer_kind.hpp"

#include <array>
#include <utility>

#include "build_settings.hpp"

namespace corvantis::updates {
namespace {

// The size must match the entries: a spare slot would be filled with Deb and an empty name, and
// feed_platform, which takes the last match, would then give Deb no word.
constexpr std::array<std::pair<InstallerKind, std::string_view>, 5> kNames{{
    {InstallerKind::Deb, "deb"},
    {InstallerKind::Rpm, "rpm"},
    {InstallerKind::AppImage, "appimage"},
    {InstallerKind::Msi, "msi"},
    {InstallerKind::Nsis, "nsis"},
}};

}  // namespace

InstallerKind installer_kind_from(std::string_view name) {
  for (const auto& [kind, word] : kNames) {
    // Case counts: "AppImage" matches nothing and yields None.
    if (word == name) return kind;
  }
  return InstallerKind::None;
}

InstallerKind build_installer_kind() { return installer_kind_from(build::kInstallerKind); }

bool allows_silent_install(InstallerKind kind) {
  return kind == InstallerKind::Nsis || kind == InstallerKind::AppImage;
}

// The machine is the one the program was compiled for, not the one it runs on.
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
  // None has no row in the table, so on x86_64 it gives "linux-x86_64-none".
  std::string_view word = "none";
  for (const auto& [known, name] : kNames) {
    if (known == kind) word = name;
  }
  return "linux-" + std::string(machine) + "-" + std::string(word);
}

}  // namespace corvantis::updates
