// Opens an address with the desktop's default handler for it (the browser for web pages).
#pragma once

#include <string>

namespace platform {

// Returns false when no handler could be started.
bool open_uri(const std::string& uri);

}  // namespace platform
