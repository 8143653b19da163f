/*
 * Copies GLib's user data folder, by default ~/.local/share, into a string.
 */
#include "platform/data_dir.hpp"

#include <glib.h>

namespace platform {

std::string user_data_dir() { return g_get_user_data_dir(); }

}  // namespace platform
