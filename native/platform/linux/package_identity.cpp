/*
 * Takes the package's id from the environment that Flatpak or Snap sets, Flatpak first; an empty
 * variable counts as unset.
 */
#include "platform/package_identity.hpp"

#include <cstdlib>

namespace platform {

std::optional<std::string> package_application_id() {
  if (const char* flatpak = std::getenv("FLATPAK_ID"); flatpak && *flatpak) return flatpak;
  if (const char* snap = std::getenv("SNAP_NAME"); snap && *snap) return snap;
  return std::nullopt;
}

bool has_package_identity() { return package_application_id().has_value(); }

}  // namespace platform
