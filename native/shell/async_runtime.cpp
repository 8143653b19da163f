/*
 * Runs coroutines on worker threads that share one io_context, beside a separate pool for blocking
 * work.
 */
#include "shell/async_runtime.hpp"

#include <cstdio>
#include <exception>

namespace shell {

AsyncRuntime::AsyncRuntime(unsigned workers, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  // With no worker, spawned tasks would have no thread to run on.
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

AsyncRuntime::~AsyncRuntime() { stop(); }

void AsyncRuntime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(io_, std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "async task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "async task failed\n");
    }
  });
}

void AsyncRuntime::stop() {
  work_.reset();
  // Makes run() return without waiting for queued handlers, so the joins below can finish.
  io_.stop();
  blocking_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Leaves nothing to join when the destructor calls stop() again.
  threads_.clear();
  blocking_.join();
}

}  // namespace shell
