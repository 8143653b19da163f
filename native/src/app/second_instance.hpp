// A later start of the program reaches the running one here: its window is brought forward.
#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace corvantis::app {

// Shows the main window. The arguments and the working directory are not looked at, so a later
// start with --hidden shows the window too.
void on_second_instance(shell::App& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace corvantis::app
