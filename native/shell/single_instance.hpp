// Keeps the application to one running process per identifier (on the D-Bus session bus). A
// later start hands its arguments and working directory to the running process, whose callback
// runs on its main thread, and then ends with exit code 0.
#pragma once

#include "shell/app.hpp"

namespace shell {

class SingleInstance final : public Facility {
 public:
  explicit SingleInstance(SecondStartHandler on_second_start)
      : on_second_start_(std::move(on_second_start)) {}

  std::string name() const override { return "single-instance"; }
  void on_build(App& app) override;

 private:
  SecondStartHandler on_second_start_;
};

}  // namespace shell
