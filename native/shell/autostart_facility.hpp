// Start at login for the page: "plugin:autostart|is_enabled", "enable" and "disable" turn a
// per-user login entry on and off that starts the program with the facility's arguments.
#pragma once

#include <string>
#include <vector>

#include "shell/facility.hpp"

namespace shell {

class AutostartFacility final : public Facility {
 public:
  // `args` follow the program on the login entry's command line.
  explicit AutostartFacility(std::vector<std::string> args) : args_(std::move(args)) {}

  std::string name() const override { return "autostart"; }
  bool handle(App& app, const std::string& command, Invoke& invoke) override;

 private:
  std::vector<std::string> args_;
};

}  // namespace shell
