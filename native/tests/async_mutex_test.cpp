#include "shell/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "shell/async_runtime.hpp"

namespace {

// Coroutines take what they use as parameters: a lambda's captures would die with the lambda
// before the coroutine resumes.
asio::awaitable<void> take_in_turn(shell::AsyncMutex& mutex, std::vector<int>& order, int i,
                                   std::promise<void>& done, int waiters) {
  auto guard = co_await mutex.lock();
  order.push_back(i);  // guarded by the lock itself
  const bool last = static_cast<int>(order.size()) == waiters;
  // The last waiter lets go before it says so, for the test then finds the mutex free.
  guard.release();
  if (last) done.set_value();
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
  std::promise<void> done;
  constexpr int kWaiters = 20;

  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder.has_value());
  for (int i = 0; i < kWaiters; ++i) {
    runtime.spawn(take_in_turn(mutex, order, i, done, kWaiters));
    // Each waiter is in the queue before the next one starts, so the arrival order is known.
    while (mutex.waiting() <= static_cast<std::size_t>(i)) std::this_thread::yield();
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


}  // namespace
