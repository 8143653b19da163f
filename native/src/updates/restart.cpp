#include "updates/restart.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/self_update.hpp"

namespace corvantis::updates {
namespace {

// The command started when the process ends (the program ends with quick_exit); set once.
std::optional<RestartCommand>& pending() {
  static std::optional<RestartCommand> command;
  return command;
}

void start_pending() {
  const auto& command = pending();
  if (!command) return;
  if (auto error = platform::spawn_detached(command->program, command->args)) {
    std::fprintf(stderr, "restart after the update: %s\n", error->c_str());
  }
}

}  // namespace

RestartCommand restart_command(const std::vector<std::string>& args) {
  RestartCommand command;
  command.program = platform::appimage_path().value_or(platform::current_executable());
  // The new process is told the file it runs from, not where the old one was started from
  // (an AppImage's old mount is gone by then).
  command.args = args;
  if (command.args.empty()) command.args.emplace_back();
  command.args[0] = command.program;
  return command;
}

void restart_program(shell::App& app) {
  static std::once_flag once;
  std::call_once(once, [&app] {
    pending() = restart_command(app.args());
    std::at_quick_exit(&start_pending);
    platform::release_session_bus_name(app.context().config.identifier);
  });
  app.exit(0);
}

}  // namespace corvantis::updates
