// Whether closing the main window hides it (true) or ends the program (false). True at every
// start, until the page sends the user's preference.
#pragma once

#include <atomic>

namespace corvantis::tray {

class CloseToTray {
 public:
  explicit CloseToTray(bool value = true) : value_(value) {}
  bool load() const { return value_.load(std::memory_order_relaxed); }
  void store(bool value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<bool> value_;
};

}  // namespace corvantis::tray
