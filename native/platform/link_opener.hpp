// Opens an address with the desktop's default handler for it (the browser for web pages).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// Returns false when no handler could be started.
bool open_uri(const std::string& uri);

// Opens the address without waiting on the caller's thread; `done` runs on the main loop with
// the failure's text, or nothing when a handler was started. Call from the main thread.
void open_uri_async(const std::string& uri,
                    std::function<void(std::optional<std::string> error)> done);

}  // namespace platform
