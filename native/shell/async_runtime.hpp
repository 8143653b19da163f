// The asynchronous runtime: a few worker threads running coroutines (asynchronous commands,
// background tasks), plus a blocking pool for work that must not hold up a worker (credential
// store calls, HTTP transfers).
#pragma once

#include <asio.hpp>

#include <thread>
#include <type_traits>
#include <vector>

namespace shell {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(unsigned workers = 2, unsigned blocking_threads = 4);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts a task; nobody waits for it. An exception that escapes it is written to stderr.
  void spawn(asio::awaitable<void> task);

  // Stops the workers and the blocking pool and waits for their threads.
  void stop();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

// Runs `fn` on `pool` and resumes the calling coroutine with its result (or its exception).
// This is deliberately not a coroutine itself: GCC 12 destroys a lambda temporary written inside
// a co_await expression twice, so the lambda below must not sit in one. For the same reason a
// caller passes `fn` as a named object (`auto work = [..] {..}; co_await run_blocking(pool,
// std::move(work));`) when its captures have destructors.
template <class F>
auto run_blocking(asio::thread_pool& pool, F fn) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    return asio::co_spawn(
        pool, [fn = std::move(fn)]() mutable -> asio::awaitable<void> {
          fn();
          co_return;
        },
        asio::use_awaitable);
  } else {
    return asio::co_spawn(
        pool, [fn = std::move(fn)]() mutable -> asio::awaitable<R> { co_return fn(); },
        asio::use_awaitable);
  }
}

}  // namespace shell
