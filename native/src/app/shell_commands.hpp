// The small commands that live in the shell itself.
#pragma once

#include "shell/invoke.hpp"

namespace corvantis::app {

// Ends the program with exit code 0, then answers null (the page may not see the answer).
void quit_app_command(shell::Invoke& invoke);
// Stores `enabled` into CloseToTray.
void set_close_to_tray_command(shell::Invoke& invoke);
// Shows a notification through the app store package's identity.
void store_notify_command(shell::Invoke& invoke);

}  // namespace corvantis::app
