// Keeps the application to one running process per identifier (on the D-Bus session bus). A
// later start hands its arguments and working directory to the running process, whose callback
// runs on its main thread, and then ends with exit code 0. When the hand-over fails (the running
// process does not answer), the later start says so on standard error and ends with
// `kHandOverFailedExitCode`.
#pragma once

#include <chrono>

#include "shell/app.hpp"

namespace shell {

inline constexpr int kHandOverFailedExitCode = 1;
// How long a later start waits for the running process to take its command line.
inline constexpr std::chrono::seconds kHandOverTimeout{10};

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
