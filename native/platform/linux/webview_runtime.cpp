#include "platform/webview_runtime.hpp"

#include <webkit2/webkit2.h>

namespace platform {

std::optional<std::string> webview_runtime_version() {
  // WebKitGTK is linked into the program, so its presence is the loaded library's version.
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace platform
