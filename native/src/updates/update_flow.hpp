// The two working steps of self-updating, shared by the update commands and the background task:
// `check_and_download` (ask the feed, download a new release once, keep it ready and tell the
// page) and `install_ready_update` (write the after-update marker, check the signature again,
// install and restart; undo everything when that fails).
#pragma once

#include <asio.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "updates/installer_kind.hpp"
#include "updates/updater.hpp"
#include "updates/updates.hpp"

namespace corvantis::updates {

inline constexpr const char* kUpdateReadyEvent = "update-ready";

// What the steps and the background task use of the application. `update_env` gives the
// running program's; tests build their own around fakes.
struct UpdateEnv {
  std::shared_ptr<Updates> updates;
  asio::thread_pool* blocking = nullptr;  // where the updater's blocking operations run
  std::function<ObtainedUpdater()> obtain_updater;
  std::function<void(const std::string& version)> announce;  // `update-ready` to every page
  std::function<void(bool show_window, const std::string& version)> write_marker;
  std::function<void()> remove_marker;
  std::function<void()> restart;  // starts the program again and ends this process
  std::function<asio::awaitable<bool>()> main_window_visible;
  InstallerKind installer_kind = InstallerKind::None;
};

UpdateEnv update_env(shell::App& app);

// The updater of the app's updater facility, or why there is none.
ObtainedUpdater obtain_updater(shell::App& app);

// Checks the feed and downloads a release whose version differs from the ready one. Answers
// nothing on success (a new release, none, or the one already ready), or the error's text.
asio::awaitable<std::optional<std::string>> check_and_download(UpdateEnv env);

// Installs the ready update: nothing when none is ready, the error's text when the signature
// check or the install fails (the ready update is then put back). A successful install restarts
// the program, and this never completes.
asio::awaitable<std::optional<std::string>> install_ready_update(UpdateEnv env, bool show_window);

}  // namespace corvantis::updates
