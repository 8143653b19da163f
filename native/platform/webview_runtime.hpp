// The system web view the program runs on.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The version of the available web-view runtime, or nothing when there is none.
std::optional<std::string> webview_runtime_version();

}  // namespace platform
