// The background update task.
#pragma once

#include "shell/app.hpp"

namespace corvantis::updates {

// Starts the background update task unless the program runs with a package identity.
void start_update_loop(shell::App& app);

}  // namespace corvantis::updates
