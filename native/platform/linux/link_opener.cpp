#include "platform/link_opener.hpp"

#include <gio/gio.h>

namespace platform {

bool open_uri(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) != FALSE;
}

}  // namespace platform
