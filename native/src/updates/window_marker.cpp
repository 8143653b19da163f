#include "updates/window_marker.hpp"

namespace corvantis::updates {

MarkerAnswer read_window_marker(shell::App&) { return MarkerAnswer::None; }

}  // namespace corvantis::updates
