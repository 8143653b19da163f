/*
 * Handlers for commands the page calls, each answering through the invoke's responder. Where state
 * or arguments are needed they are checked before any effect, and a failed check rejects the call
 * and returns.
 */
#include "app/shell_commands.hpp"

#include "app/command_table.hpp"
#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "store/store_notify.hpp"
#include "tray/close_to_tray.hpp"

namespace corvantis::app {

using nlohmann::json;

void quit_app_command(shell::Invoke& invoke) {
  invoke.app->exit(0);
  invoke.responder->resolve(json(nullptr));
}

void set_close_to_tray_command(shell::Invoke& invoke) {
  auto state = command_state<tray::CloseToTray>(invoke);
  // command_state has already rejected the call, so nothing more is answered here.
  if (!state) return;
  shell::CommandArgs args(invoke.command, invoke);
  const auto enabled = args.boolean("enabled");
  // This tests presence, not value: an `enabled` of false passes and is stored.
  if (!enabled) return invoke.responder->reject_text(args.refusal());
  state->store(*enabled);
  invoke.responder->resolve(json(nullptr));
}

void store_notify_command(shell::Invoke& invoke) {
  shell::CommandArgs args(invoke.command, invoke);
  const auto title = args.text("title");
  const auto body = args.text("body");
  if (!title || !body) return invoke.responder->reject_text(args.refusal());
  // The callback holds its own copy of the responder, so it does not depend on invoke outliving
  // this function.
  store::store_notify(*title, *body, [responder = invoke.responder](std::optional<std::string> error) {
    responder->settle(error);
  });
}

}  // namespace corvantis::app
