/*
 * Holds the fixed list of command names and routes a call to the function beside its name. Each
 * entry fills one of the two slots, and dispatch takes the async one when sync is null. A sync
 * function borrows the call and finishes before dispatch returns; an async one takes it over.
 */
#include "app/command_table.hpp"

#include <array>

#include "app/shell_commands.hpp"
#include "session/api_request.hpp"
#include "session/session_commands.hpp"
#include "tray/tray_commands.hpp"
#include "updates/update_commands.hpp"

namespace corvantis::app {
namespace {

// Names are matched exactly, case-sensitive.
constexpr std::array kCommands{
    Command{"quit_app", &quit_app_command},
    Command{"set_close_to_tray", &set_close_to_tray_command},
    Command{"tray_labels", &tray::tray_labels_command},
    Command{"store_notify", &store_notify_command},
    Command{"server_info", &session::server_info_command},
    Command{"update_state", &updates::update_state_command},
    Command{"api_request", nullptr, &session::api_request_command},
    Command{"session_login", nullptr, &session::session_login_command},
    Command{"session_logout", nullptr, &session::session_logout_command},
    Command{"session_restore", nullptr, &session::session_restore_command},
    Command{"session_token", nullptr, &session::session_token_command},
    Command{"update_check", nullptr, &updates::update_check_command},
    Command{"update_install", nullptr, &updates::update_install_command},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

// After an async match the caller's invoke has been moved from, so it must not be read once this
// answers true; on false it is unchanged. The runtime is reached through invoke.app before the
// move, because the callee expression is evaluated ahead of its arguments.
bool dispatch_command(shell::Invoke& invoke) {
  for (const auto& command : kCommands) {
    if (command.name != invoke.command) continue;
    if (command.sync) {
      command.sync(invoke);
    } else {
      // The call is decoded inside the task, so the main thread does nothing more here.
      invoke.app->runtime().spawn(command.async(std::move(invoke)));
    }
    return true;
  }
  return false;
}

}  // namespace corvantis::app
