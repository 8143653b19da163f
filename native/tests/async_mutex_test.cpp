#include "shell/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "shell/async_runtime.hpp"
#include "shell/semver.hpp"

namespace {

// Coroutines take what they use as parameters: a lambda's captures would die with the lambda
// before the coroutine resumes.
asio::awaitable<void> take_in_turn(shell::AsyncMutex& mutex, std::vector<int>& order, int i,
                                   std::atomic<int>& queued, std::promise<void>& done,
                                   int waiters) {
  ++queued;
  auto guard = co_await mutex.lock();
  order.push_back(i);  // guarded by the lock itself
  if (static_cast<int>(order.size()) == waiters) done.set_value();
}

asio::awaitable<void> hold_briefly(shell::AsyncMutex& mutex, std::atomic<int>& inside,
                                   std::atomic<int>& most, std::atomic<int>& finished,
                                   std::promise<void>& done) {
  auto guard = co_await mutex.lock();
  const int now = ++inside;
  most = std::max(most.load(), now);
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  --inside;
  guard.release();
  if (++finished == 200) done.set_value();
}

TEST(AsyncMutex, WaitersAreServedFirstComeFirstServed) {
  shell::AsyncRuntime runtime(4);
  shell::AsyncMutex mutex;
  std::vector<int> order;
  std::atomic<int> queued{0};
  std::promise<void> done;
  constexpr int kWaiters = 20;

  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder.has_value());
  for (int i = 0; i < kWaiters; ++i) {
    runtime.spawn(take_in_turn(mutex, order, i, queued, done, kWaiters));
    // Let each waiter queue before the next one starts, so the arrival order is known.
    while (queued.load() <= i) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(mutex.is_locked());
  holder->release();
  done.get_future().wait();
  std::vector<int> expected(kWaiters);
  for (int i = 0; i < kWaiters; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, OneHolderAtATime) {
  shell::AsyncRuntime runtime(4);
  shell::AsyncMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  std::promise<void> done;
  for (int i = 0; i < 200; ++i) {
    runtime.spawn(hold_briefly(mutex, inside, most, finished, done));
  }
  done.get_future().wait();
  EXPECT_EQ(most.load(), 1);
}

TEST(SemVer, ParsesAndOrders) {
  EXPECT_FALSE(shell::SemVer::parse("1.0").has_value());
  EXPECT_FALSE(shell::SemVer::parse("01.0.0").has_value());
  EXPECT_FALSE(shell::SemVer::parse("1.0.0-").has_value());
  EXPECT_FALSE(shell::SemVer::parse("v1.0.0").has_value());
  const std::vector<std::string> ascending{"0.9.9",       "1.0.0-alpha", "1.0.0-alpha.1",
                                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                                           "1.0.0",       "1.0.1",       "1.10.0"};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto a = shell::SemVer::parse(ascending[i]);
    const auto b = shell::SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*shell::SemVer::parse("1.0.0+build.5"), *shell::SemVer::parse("1.0.0"));
  EXPECT_EQ(shell::SemVer::parse("1.2.3-rc.1+b")->to_string(), "1.2.3-rc.1+b");
}

}  // namespace
