/*
 * Assembles the configuration from the header's constants and this build's settings. The policy
 * builders list their directives in order, and join turns the list into one policy text. Both
 * policies share connect_sources, so a change there reaches release and development runs alike.
 */
#include "context/app_config.hpp"

#include <vector>

#include "build_settings.hpp"

namespace corvantis::context {
namespace {

std::string websocket_twin(std::string_view origin) {
  if (origin.starts_with("https://")) return "wss://" + std::string(origin.substr(8));
  if (origin.starts_with("http://")) return "ws://" + std::string(origin.substr(7));
  return std::string(origin);
}

// Puts the separator before every directive but the first, so none trails at the end; an empty
// list gives an empty text.
std::string join(const std::vector<std::pair<std::string, std::string>>& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name + " " + sources;
  }
  return out;
}

// connect-src governs fetch and WebSocket targets, so the page cannot reach an origin that is left
// out here, the command bridge included.
std::string connect_sources(std::string_view dashboard_origin) {
  return "'self' ipc: " + std::string(kBridgeOrigin) + " " + std::string(dashboard_origin) + " " +
         websocket_twin(dashboard_origin);
}

}  // namespace

// base-uri and form-action do not fall back to default-src, so dropping either line would lift
// that restriction altogether.
std::string production_policy(std::string_view dashboard_origin) {
  return join({
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data:"},
      {"font-src", "'self' data:"},
      {"connect-src", connect_sources(dashboard_origin)},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"form-action", "'none'"},
  });
}

// Differs from the production policy in three places: inline scripts are allowed, localhost is
// reachable over http and ws on any port, and form-action is not set.
std::string development_policy(std::string_view dashboard_origin) {
  return join({
      {"default-src", "'self'"},
      {"script-src", "'self' 'unsafe-inline'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data:"},
      {"font-src", "'self' data:"},
      {"connect-src", connect_sources(dashboard_origin) + " http://localhost:* ws://localhost:*"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
  });
}

// Plain concatenation: the path brings its own leading slash, so the origin must come without a
// trailing one.
std::string update_feed_url(std::string_view site_origin) {
  return std::string(site_origin) + std::string(kUpdateFeedPath);
}

AppConfig make_app_config() {
  AppConfig config;
  config.product_name = kProductName;
  config.version = build::kVersion;
  config.identifier = kIdentifier;

  shell::WindowConfig main;
  main.label = kMainWindowLabel;
  main.create = true;
  main.url = "index.html";
  main.title = kProductName;
  main.width = 1120;
  main.height = 740;
  main.min_width = 760;
  main.min_height = 520;
  main.center = true;
  // Created hidden; setup_app colours the window first and then decides whether to show it.
  main.visible = false;
  config.windows.push_back(main);

  config.security.csp = production_policy(build::kDashboardOrigin);
  config.security.dev_csp = development_policy(build::kDashboardOrigin);
  config.dev_url = kDevServerUrl;
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};

  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["endpoints"] = nlohmann::ordered_json::array({update_feed_url(build::kSiteOrigin)});
  updater["pubkey"] = std::string(build::kUpdaterPubkey);
  updater["requireSignedVersion"] = true;
  // The inner pair starts with a string, so the JSON library builds an object with the key
  // installMode, not a nested array.
  updater["windows"] = {{"installMode", "quiet"}};
  config.plugins["updater"] = updater;
  return config;
}

}  // namespace corvantis::context
