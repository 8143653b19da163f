// A fair asynchronous lock: one holder at a time, waiters served first come, first served.
// Waiting suspends the coroutine instead of blocking its thread. On unlock the lock passes
// straight to the oldest waiter, so no late comer can overtake it.
#pragma once

#include <asio.hpp>

#include <cstddef>
#include <deque>
#include <optional>
#include <memory>
#include <mutex>
#include <utility>

namespace shell {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    // Unlocks now instead of at the end of the scope.
    void release() {
      if (mutex_) std::exchange(mutex_, nullptr)->unlock();
    }
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock; the guard unlocks it.
  asio::awaitable<Guard> lock() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          std::unique_lock guard(mutex_);
          if (!locked_) {
            locked_ = true;
            guard.unlock();
            resume(std::move(handler));
            return;
          }
          waiters_.push_back(std::make_unique<Waiter<decltype(handler)>>(std::move(handler)));
        },
        asio::use_awaitable);
    co_return Guard(this);
  }

  // Takes the lock when it is free and nobody waits.
  std::optional<Guard> try_lock() {
    std::lock_guard guard(mutex_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(this);
  }

  bool is_locked() const {
    std::lock_guard guard(mutex_);
    return locked_;
  }

  // How many coroutines wait for the lock now.
  std::size_t waiting() const {
    std::lock_guard guard(mutex_);
    return waiters_.size();
  }

 private:
  struct WaiterBase {
    virtual ~WaiterBase() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  struct Waiter final : WaiterBase {
    explicit Waiter(Handler h) : handler(std::move(h)) {}
    void resume() override { AsyncMutex::resume(std::move(handler)); }
    Handler handler;
  };

  template <class Handler>
  static void resume(Handler handler) {
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, std::move(handler));
  }

  void unlock() {
    std::unique_ptr<WaiterBase> next;
    {
      std::lock_guard guard(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next->resume();  // the lock stays taken: it passes to this waiter
  }

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::unique_ptr<WaiterBase>> waiters_;
};

}  // namespace shell
