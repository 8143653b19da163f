// The program's compiled-in configuration: identity, the main window, the content security
// policies, the build paths, the packaging icons and the updater settings.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace corvantis::context {

using AppConfig = shell::AppConfig;

inline constexpr std::string_view kProductName = "Corvantis";
inline constexpr std::string_view kIdentifier = "io.corvantis.desktop";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kDescription =
    "Corvantis for Windows, macOS and Linux: read and send your texts through your own phone";
inline constexpr std::string_view kPackageName = "corvantis-desktop";
inline constexpr std::string_view kUpdateFeedPath = "/downloads/desktop/latest.json";
// The origin of the command bridge in the form the policy names it.
inline constexpr std::string_view kBridgeOrigin = "http://ipc.localhost";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

// The policy a release build serves. `dashboard_origin` is the service's web origin; its
// WebSocket twin (wss for https, ws for http) is allowed beside it.
std::string production_policy(std::string_view dashboard_origin);
// The policy of a development run against the development server.
std::string development_policy(std::string_view dashboard_origin);

// The update feed's address: the public web site followed by the feed path.
std::string update_feed_url(std::string_view site_origin);

// The whole configuration from this build's settings.
AppConfig make_app_config();

}  // namespace corvantis::context
