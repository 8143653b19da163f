// The background update task: checks the release feed 30 seconds after start and again when the
// last check is six hours old (or the clock was set back), and installs a ready update silently
// while the main window is hidden, unless an install failed in this run or the build's installer
// kind does not allow it.
#pragma once

#include <asio.hpp>
#include <chrono>

#include "shell/app.hpp"
#include "updates/update_flow.hpp"

namespace corvantis::updates {

inline constexpr std::chrono::seconds kFirstCheckDelay{30};
inline constexpr std::chrono::seconds kInstallInterval{600};
// A check is due once more than this many whole seconds have passed since the last one began.
inline constexpr int64_t kCheckAfterSeconds = 21599;

// Wall-clock time and sleeping for the task; tests give one that does not wait.
class UpdateClock {
 public:
  virtual ~UpdateClock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  virtual asio::awaitable<void> sleep(std::chrono::seconds duration) = 0;
};

class SystemUpdateClock final : public UpdateClock {
 public:
  std::chrono::system_clock::time_point now() override;
  asio::awaitable<void> sleep(std::chrono::seconds duration) override;
};

// Starts the background task unless the program does not update itself
// (`self_update_enabled`: packaged, no update key, an installer kind that cannot install, or an
// AppImage build not started from its AppImage).
void start_update_loop(shell::App& app);

// The task itself; never ends on its own.
asio::awaitable<void> run_update_loop(shell::App& app);
asio::awaitable<void> run_update_loop(UpdateEnv env, UpdateClock& clock);

// Whether window "main" exists and is visible; asked on the main thread.
asio::awaitable<bool> main_window_visible(shell::App& app);

}  // namespace corvantis::updates
