// Per-user folders.
#pragma once

#include <string>

namespace platform {

// The user's local data folder ($XDG_DATA_HOME, usually ~/.local/share).
std::string user_data_dir();

}  // namespace platform
