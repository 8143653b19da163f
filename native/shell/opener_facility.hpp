// The link opener: opens addresses with the desktop's default handler ("plugin:opener|open_url"
// with {url}), admitting only the addresses the grant's scope allows. Its page script sends a
// click on an external link to the opener instead of navigating, and the app's windows never
// navigate away from the app's own origin.
#pragma once

#include <optional>
#include <string>

#include "shell/facility.hpp"
#include "shell/permissions.hpp"

namespace shell {

class OpenerFacility final : public Facility {
 public:
  std::string name() const override { return "opener"; }
  void on_build(App& app) override;
  void on_windows_created(App& app) override;
  std::string page_script() const override;
  bool handle(App& app, const std::string& command, Invoke& invoke) override;

 private:
  std::string bridge_name_;
};

// An address in the form scopes are matched against: scheme and host in lower case, the
// scheme's default port dropped, an empty web path written "/". Nothing when it is not an
// absolute address.
std::optional<std::string> normalize_url(const std::string& url);

// Whether the scope admits `url`: it matches an allowed `url` pattern and no denied one.
bool url_in_scope(const Scope& scope, const std::string& url);

// The page script for a bridge named `bridge_name`.
std::string opener_page_script(const std::string& bridge_name);

}  // namespace shell
