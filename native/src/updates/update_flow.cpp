/*
 * Carries a release from the feed to the running program in two coroutines that share the ready
 * slot: the first fills it, the second empties it and refills it on failure. Both hold the work
 * lock from before they obtain the updater until they return, and wait while the updater's
 * blocking calls run on the pool. Errors, exceptions thrown by those calls included, come back as
 * text.
 */
#include "updates/update_flow.hpp"

#include <exception>

#include "shell/async_runtime.hpp"
#include "updates/restart.hpp"
#include "updates/update_loop.hpp"
#include "updates/updater_facility.hpp"
#include "updates/window_marker.hpp"

namespace corvantis::updates {
namespace {

// GCC 12 destroys a capturing lambda written inside a co_await expression twice, so every job
// for the blocking pool below is a named lambda, moved in.

constexpr const char* kNoState = "the update state is not available";

// Suspends the calling task for good; it is destroyed with the runtime when the process ends.
asio::awaitable<void> wait_for_the_end() {
  // The expiry is the latest time point there is, so the wait does not run out while the process
  // lives.
  asio::steady_timer never(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

}  // namespace

ObtainedUpdater obtain_updater(shell::App& app) {
  if (auto* facility = app.facility<UpdaterFacility>()) return facility->obtain(app);
  return UpdateError{"the updater is not set up"};
}

// The callbacks capture `app` by reference, so the environment must not outlive it.
UpdateEnv update_env(shell::App& app) {
  UpdateEnv env;
  env.updates = app.try_state<Updates>();
  env.blocking = &app.runtime().blocking_pool();
  env.obtain_updater = [&app] { return obtain_updater(app); };
  env.announce = [&app](const std::string& version) { app.emit(kUpdateReadyEvent, version); };
  env.write_marker = &write_window_marker;
  env.remove_marker = &remove_window_marker;
  env.restart = [&app] { restart_program(app); };
  env.main_window_visible = [&app] { return main_window_visible(app); };
  env.installer_kind = build_installer_kind();
  return env;
}

asio::awaitable<std::optional<std::string>> check_and_download(UpdateEnv env) {
  if (!env.updates) co_return kNoState;
  Updates& updates = *env.updates;
  // The comparison with the ready version further down stays true through the download because no
  // other check or install can change the slot while this is held.
  auto work = co_await updates.work_lock.lock();

  auto obtained = env.obtain_updater();
  if (auto* error = std::get_if<UpdateError>(&obtained)) co_return error->text;
  std::shared_ptr<Updater> updater = std::get<std::shared_ptr<Updater>>(std::move(obtained));

  std::variant<std::optional<Release>, UpdateError> checked = UpdateError{};
  try {
    auto check = [updater] { return updater->check(); };
    checked = co_await shell::run_blocking(*env.blocking, std::move(check));
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  }
  if (auto* error = std::get_if<UpdateError>(&checked)) co_return error->text;
  auto& offered = std::get<std::optional<Release>>(checked);
  if (!offered) co_return std::nullopt;

  // The ready update is offered again: nothing to download and nothing to tell.
  if (updates.ready_slot.version() == offered->version) co_return std::nullopt;

  std::variant<Bytes, UpdateError> downloaded = UpdateError{};
  try {
    // Points into `checked`, which stays in this coroutine's frame while the job runs; `offered`
    // is moved from only after the download has ended.
    const Release* release = &*offered;
    auto download = [updater, release] { return updater->download(*release); };
    downloaded = co_await shell::run_blocking(*env.blocking, std::move(download));
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  }
  if (auto* error = std::get_if<UpdateError>(&downloaded)) co_return error->text;

  // Copied before `offered` is moved into the slot. The slot is filled before the announcement, so
  // a page that asks for the state on hearing it can find this version.
  const std::string version = offered->version;
  updates.ready_slot.store(
      ReadyUpdate{std::move(*offered), std::get<Bytes>(std::move(downloaded))});
  env.announce(version);
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> install_ready_update(UpdateEnv env, bool show_window) {
  if (!env.updates) co_return kNoState;
  Updates& updates = *env.updates;
  auto work = co_await updates.work_lock.lock();

  // Moves the installer out instead of copying it; until it is put back, the slot reports no ready
  // version.
  std::optional<ReadyUpdate> taken = updates.ready_slot.take();
  if (!taken) co_return std::nullopt;

  // Written before the install, because a successful one leads straight to the restart; the
  // failure path below removes it.
  env.write_marker(show_window, taken->update.version);

  std::optional<UpdateError> failure;
  auto obtained = env.obtain_updater();
  if (auto* error = std::get_if<UpdateError>(&obtained)) {
    failure = *error;
  } else {
    std::shared_ptr<Updater> updater = std::get<std::shared_ptr<Updater>>(std::move(obtained));
    const ReadyUpdate* ready = &*taken;
    try {
      auto verify = [updater, ready] { return updater->verify(ready->update, ready->bytes); };
      failure = co_await shell::run_blocking(*env.blocking, std::move(verify));
      if (!failure) {
        auto install = [updater, ready] { return updater->install(ready->update, ready->bytes); };
        failure = co_await shell::run_blocking(*env.blocking, std::move(install));
      }
    } catch (const std::exception& e) {
      // Recorded as a failure rather than returned, so the undo steps below still run.
      failure = UpdateError{e.what()};
    }
  }

  if (!failure) {
    // The new program is in place: start it and end this one. The work lock stays taken, so
    // nothing else starts while the process ends.
    env.restart();
    co_await wait_for_the_end();
  }

  env.remove_marker();
  // Holds back the background task's silent installs only; this function does not read the flag,
  // so an install the page asks for is still tried.
  updates.install_failed.store(true);
  updates.ready_slot.store(std::move(*taken));
  co_return failure ? failure->text : std::string("the update could not be installed");
}

}  // namespace corvantis::updates
