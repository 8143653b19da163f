// Waiting on a condition instead of on time: a test polls what it expects until it holds, so it
// passes as soon as the machine gets there and fails only when it never does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Waits up to `timeout` for `condition`, checking it every few milliseconds.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace test_support
