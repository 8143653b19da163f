// Desktop notifications for the page: "plugin:notification|is_permission_granted",
// "request_permission" and "notify" with {options: {title, body}}, shown through the session's
// notification server without waiting on the main thread. Its page script replaces the web
// view's Notification object with one that goes through these commands.
#pragma once

#include <string>

#include "shell/facility.hpp"

namespace shell {

class NotificationFacility final : public Facility {
 public:
  std::string name() const override { return "notification"; }
  void on_build(App& app) override;
  std::string page_script() const override;
  bool handle(App& app, const std::string& command, Invoke& invoke) override;

 private:
  std::string bridge_name_;
};

// The page script for a bridge named `bridge_name`.
std::string notification_page_script(const std::string& bridge_name);

}  // namespace shell
