// The window facility: the page shows, hides, focuses and restores a window by its label
// ("plugin:window|show" with {label}; without a label, the calling window).
#pragma once

#include "shell/facility.hpp"

namespace shell {

class WindowFacility final : public Facility {
 public:
  std::string name() const override { return "window"; }
  bool handle(App& app, const std::string& command, Invoke& invoke) override;
};

}  // namespace shell
