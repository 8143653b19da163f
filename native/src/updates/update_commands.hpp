// The page's update commands: `update_state` (sync), `update_check` and `update_install` (async).
// None takes an argument.
#pragma once

#include <asio.hpp>

#include "shell/invoke.hpp"

namespace corvantis::updates {

void update_state_command(shell::Invoke& invoke);
asio::awaitable<void> update_check_command(shell::Invoke invoke);
asio::awaitable<void> update_install_command(shell::Invoke invoke);

}  // namespace corvantis::updates
