// The page's permissions as the program compiles them in: the catalogue of the facilities it
// includes, and `main-window-permissions`, the resolved set of the main window's web view.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/permissions.hpp"

namespace corvantis::context {

inline constexpr std::string_view kMainWindowPermissions = "main-window-permissions";
// The phone app's pages in the phone app store; the star takes the `id` query after "details".
inline constexpr std::string_view kStoreAppPagesPattern =
    "https://play.google.com/store/apps/details*";

// One manifest per facility, keyed as the permission identifiers name it ("core:window").
std::map<std::string, shell::Manifest> permission_catalogue();

// The URL patterns link opening is limited to: the dashboard's pages, the public web site's
// pages and the phone app's store pages.
std::vector<std::string> opener_url_patterns(std::string_view dashboard_origin,
                                             std::string_view site_origin);

// The catalogue with the main window's grants resolved. Throws when the grants name a
// permission the catalogue lacks (a fault of the build).
shell::Permissions main_window_permissions(std::string_view dashboard_origin,
                                           std::string_view site_origin);

}  // namespace corvantis::context
