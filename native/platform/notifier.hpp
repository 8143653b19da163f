// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// Shows a notification with a title and a body for the application `app_name` without waiting:
// `done` runs on the main loop with the failure's text, or nothing once the server has taken the
// notification. Both are plain text: the title goes as given, and the body is escaped for a
// server that reads markup in it, or whose capabilities cannot be read. Call from the main
// thread.
void show_notification_async(const std::string& app_name, const std::string& title,
                             const std::string& body,
                             std::function<void(std::optional<std::string> error)> done);

}  // namespace platform
