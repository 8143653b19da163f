#include "updates/update_commands.hpp"

#include "app/command_table.hpp"
#include "updates/feed_updater.hpp"
#include "updates/update_flow.hpp"
#include "updates/updates.hpp"

namespace corvantis::updates {
namespace {

bool enabled_for(const shell::Invoke& invoke) {
  return self_update_enabled(invoke.app->context(), build_installer_kind());
}

}  // namespace

void update_state_command(shell::Invoke& invoke) {
  auto updates = app::command_state<Updates>(invoke);
  if (!updates) return;
  invoke.responder->resolve_json_text(
      serialize_update_state(current_update_state(*updates, enabled_for(invoke))));
}

asio::awaitable<void> update_check_command(shell::Invoke invoke) {
  auto updates = app::command_state<Updates>(invoke);
  if (!updates) co_return;
  // A program that does not update itself (packaged, no update key, an installer kind that the
  // system's package manager updates, or an AppImage build that cannot name its file) checks
  // nothing.
  const bool enabled = enabled_for(invoke);
  if (enabled) {
    UpdateEnv env = update_env(*invoke.app);
    if (auto error = co_await check_and_download(std::move(env))) {
      invoke.responder->reject_text(*error);
      co_return;
    }
  }
  invoke.responder->resolve_json_text(
      serialize_update_state(current_update_state(*updates, enabled)));
}

asio::awaitable<void> update_install_command(shell::Invoke invoke) {
  auto updates = app::command_state<Updates>(invoke);
  if (!updates) co_return;
  UpdateEnv env = update_env(*invoke.app);
  if (auto error = co_await install_ready_update(std::move(env), true)) {
    invoke.responder->reject_text(*error);
    co_return;
  }
  invoke.responder->resolve(nlohmann::json(nullptr));
}

}  // namespace corvantis::updates
