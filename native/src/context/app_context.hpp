// The application's context: the compiled-in configuration, the package facts, the default
// window icon, the page's permissions and the store of the page's files. Built once at start.
#pragma once

#include "shell/context.hpp"

namespace corvantis::context {

using AppContext = shell::Context;
using PackageInfo = shell::PackageInfo;

// The size of the default window icon.
inline constexpr int kWindowIconSize = 32;

// Builds the context. Throws when a compiled-in value does not parse (a fault of the build).
AppContext build_app_context();

}  // namespace corvantis::context
