#include "updates/update_commands.hpp"

#include "app/command_table.hpp"
#include "platform/package_identity.hpp"
#include "updates/update_flow.hpp"
#include "updates/updates.hpp"

namespace corvantis::updates {

void update_state_command(shell::Invoke& invoke) {
  auto updates = app::command_state<Updates>(invoke);
  if (!updates) return;
  invoke.responder->resolve_json_text(serialize_update_state(current_update_state(*updates)));
}

asio::awaitable<void> update_check_command(shell::Invoke invoke) {
  auto updates = app::command_state<Updates>(invoke);
  if (!updates) co_return;
  // A packaged program leaves updating to its store: nothing is checked.
  if (!platform::has_package_identity()) {
    UpdateEnv env = update_env(*invoke.app);
    if (auto error = co_await check_and_download(std::move(env))) {
      invoke.responder->reject_text(*error);
      co_return;
    }
  }
  invoke.responder->resolve_json_text(serialize_update_state(current_update_state(*updates)));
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
