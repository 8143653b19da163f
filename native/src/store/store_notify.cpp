/*
 * Looks up the package's application id and hands the notification to the platform code; without
 * an id, `done` runs before store_notify returns and nothing is shown.
 */
#include "store/store_notify.hpp"

#include "platform/notifier.hpp"
#include "platform/package_identity.hpp"

namespace corvantis::store {

void store_notify(const std::string& title, const std::string& body,
                  std::function<void(std::optional<std::string> error)> done) {
  const auto app_id = platform::package_application_id();
  if (!app_id || app_id->empty()) return done(std::string(kNotPackaged));
  platform::show_notification_async(*app_id, title, body, std::move(done));
}

}  // namespace corvantis::store
