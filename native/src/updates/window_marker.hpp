// The after-update marker: a small file that tells the start after an install whether to show
// the main window.
#pragma once

#include "shell/app.hpp"

namespace corvantis::updates {

enum class MarkerAnswer { Show, Hide, None };

// Reads and deletes the marker.
MarkerAnswer read_window_marker(shell::App& app);

}  // namespace corvantis::updates
