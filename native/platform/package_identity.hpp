// Whether the program runs as an installed package of an app store sandbox (Flatpak or Snap),
// which delivers its own updates and gives the program an application id.
#pragma once

#include <optional>
#include <string>

namespace platform {

bool has_package_identity();

// The sandbox's application id, or nothing outside a sandbox.
std::optional<std::string> package_application_id();

}  // namespace platform
