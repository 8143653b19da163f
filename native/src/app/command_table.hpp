// The program's own commands: the table the page's calls are matched against, and the handler
// that decodes and runs them. Synchronous commands run at once on the main thread; asynchronous
// ones are moved, undecoded, into a task on the async runtime.
#pragma once

#include <asio.hpp>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/invoke.hpp"

namespace corvantis::app {

using SyncCommand = void (*)(shell::Invoke&);
using AsyncCommand = asio::awaitable<void> (*)(shell::Invoke);

struct Command {
  std::string_view name;
  SyncCommand sync = nullptr;
  AsyncCommand async = nullptr;
};

std::span<const Command> command_table();

// Runs a call whose name is in the table and answers true; answers false for any other name.
bool dispatch_command(shell::Invoke& invoke);

// The managed state a command needs; refuses the call when it is not registered.
template <class T>
std::shared_ptr<T> command_state(shell::Invoke& invoke) {
  auto state = invoke.app ? invoke.app->try_state<T>() : nullptr;
  if (!state) {
    invoke.responder->reject_text("state not managed for field `state` on command `" +
                                  invoke.command +
                                  "`. You must call `.manage()` before using this command");
  }
  return state;
}

}  // namespace corvantis::app
