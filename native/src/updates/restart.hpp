// The restart after an install: the new program starts with this one's arguments and becomes the
// primary instance, and this process ends.
#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace corvantis::updates {

// Gives up the single-instance name at once (so the new program does not hand its start over to
// this one), asks the app to exit with code 0, and starts the program again when this process
// exits, after the app's windows and web views are gone. The program started is the AppImage
// file when the program runs as one, otherwise this program's own file.
void restart_program(shell::App& app);

// The program and arguments the restart starts: `program` is what runs, `args` the argument
// vector it gets: this program's own arguments after an argv[0] that names `program`.
struct RestartCommand {
  std::string program;
  std::vector<std::string> args;
};
RestartCommand restart_command(const std::vector<std::string>& args);

}  // namespace corvantis::updates
