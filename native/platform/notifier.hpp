// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// Shows a notification with a title and a body for the application `app_name`; waits for the
// server's answer. Returns the failure's text, or nothing on success.
std::optional<std::string> show_notification(const std::string& app_name,
                                             const std::string& title, const std::string& body);

}  // namespace platform
