// The page's side of the command bridge: a script injected at document start that defines the
// read-only globals through which the page calls the shell and receives events.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The name of the script message handler the bridge script posts to.
inline constexpr const char* kBridgeHandler = "shellBridge";

// The injected script for globals named __<bridge_name>_IN_SHELL__ and __<bridge_name>_SHELL__.
std::string bridge_script(std::string_view bridge_name);

}  // namespace shell
