// Notifications of the packaged build: shown under the app store package's application id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvantis::store {

inline constexpr std::string_view kNotPackaged = "not running from the Microsoft Store package";

// Shows a notification with `title` and `body`. Fails with kNotPackaged without a package
// identity, or with the notification system's failure text.
std::optional<std::string> store_notify(const std::string& title, const std::string& body);

}  // namespace corvantis::store
