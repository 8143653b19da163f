// A facility adds a capability to the application (single instance, events, notifications,
// link opening, …) and answers the page's "plugin:<name>|<command>" calls for it.
#pragma once

#include <string>

#include "shell/invoke.hpp"

namespace shell {

class App;

class Facility {
 public:
  virtual ~Facility() = default;

  // The facility's name in "plugin:<name>|<command>".
  virtual std::string name() const = 0;

  // Called while the application is built, in the order the facilities were added.
  virtual void on_build(App&) {}

  // Called once the windows exist, before the application's own setup handler.
  virtual void on_windows_created(App&) {}

  // Script the facility needs in the page, run at document start before the page's own.
  virtual std::string page_script() const { return {}; }

  // Answers "plugin:<name>|<command>". Returns false when the command is unknown.
  virtual bool handle(App&, const std::string& /*command*/, Invoke&) { return false; }
};

}  // namespace shell
