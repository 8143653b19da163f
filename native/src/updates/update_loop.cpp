/*
 * Runs checks and silent installs as one endless coroutine: after the first delay an outer round
 * checks the feed, and inner rounds try an install, sleep and decide whether the next check is
 * due. The loop takes time only from the clock it is given, and the rest from its environment.
 */
#include "updates/update_loop.hpp"

#include <memory>

#include "shell/main_thread.hpp"
#include "tray/main_window.hpp"
#include "updates/feed_updater.hpp"

namespace corvantis::updates {

std::chrono::system_clock::time_point SystemUpdateClock::now() {
  return std::chrono::system_clock::now();
}

asio::awaitable<void> SystemUpdateClock::sleep(std::chrono::seconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

void start_update_loop(shell::App& app) {
  if (!self_update_enabled(app.context(), build_installer_kind())) return;
  app.runtime().spawn(run_update_loop(app));
}

asio::awaitable<void> run_update_loop(shell::App& app) {
  SystemUpdateClock clock;
  UpdateEnv env = update_env(app);
  co_await run_update_loop(std::move(env), clock);
}

asio::awaitable<void> run_update_loop(UpdateEnv env, UpdateClock& clock) {
  co_await clock.sleep(kFirstCheckDelay);
  while (true) {
    const auto last_check = clock.now();
    // The error text is dropped: a failed check is not repeated until the next one is due, and an
    // update already in the slot can still be installed.
    co_await check_and_download(env);
    while (true) {
      if (!env.updates->install_failed.load() && allows_silent_install(env.installer_kind) &&
          !co_await env.main_window_visible()) {
        co_await install_ready_update(env, false);
      }
      co_await clock.sleep(kInstallInterval);
      const auto now = clock.now();
      if (now < last_check) break;  // the clock was set back
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - last_check);
      // With a steady clock, the 36th sleep of 600 seconds brings the age to at least 21600, which
      // is over 21599, so the next check follows then at the latest.
      if (elapsed.count() > kCheckAfterSeconds) break;
    }
  }
}

asio::awaitable<bool> main_window_visible(shell::App& app) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
      [&app](auto handler) {
        using Handler = decltype(handler);
        auto shared = std::make_shared<Handler>(std::move(handler));
        shell::run_on_main([&app, shared] {
          const shell::Window* window = app.window(tray::kMainWindow);
          const bool visible = window && window->is_visible();
          auto executor = asio::get_associated_executor(*shared);
          // Posted to the handler's own executor, so the waiting coroutine does not resume on the
          // main thread.
          asio::post(executor, [shared, visible]() mutable { std::move (*shared)(visible); });
        });
      },
      asio::use_awaitable);
}

}  // namespace corvantis::updates
