#include "updates/update_loop.hpp"

namespace corvantis::updates {

void start_update_loop(shell::App&) {}

}  // namespace corvantis::updates
