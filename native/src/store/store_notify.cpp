#include "store/store_notify.hpp"

#include "platform/notifier.hpp"
#include "platform/package_identity.hpp"

namespace corvantis::store {

std::optional<std::string> store_notify(const std::string& title, const std::string& body) {
  const auto app_id = platform::package_application_id();
  if (!app_id || app_id->empty()) return std::string(kNotPackaged);
  return platform::show_notification(*app_id, title, body);
}

}  // namespace corvantis::store
