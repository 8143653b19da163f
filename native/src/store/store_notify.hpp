// Notifications of the packaged build: shown under the app store package's application id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvantis::store {

inline constexpr std::string_view kNotPackaged = "not running from the Microsoft Store package";

// Shows a notification with `title` and `body` without waiting on the main thread; `done` gets
// kNotPackaged without a package identity (at once), the notification system's failure text,
// or nothing once the notification is shown. Call from the main thread.
void store_notify(const std::string& title, const std::string& body,
                  std::function<void(std::optional<std::string> error)> done);

}  // namespace corvantis::store
