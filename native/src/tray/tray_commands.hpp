// The tray's command for the page.
#pragma once

#include "shell/invoke.hpp"

namespace corvantis::tray {

// `tray_labels` with `open` and `quit` (texts, required, in this order).
void tray_labels_command(shell::Invoke& invoke);

}  // namespace corvantis::tray
