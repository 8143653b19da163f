/*
 * Answers queries and changes of the login entry from a blocking pool task, which replies through
 * the call's responder.
 */
#include "shell/autostart_facility.hpp"

#include "platform/autostart.hpp"
#include "shell/app.hpp"

namespace shell {

using nlohmann::json;

bool AutostartFacility::handle(App& app, const std::string& command, Invoke& invoke) {
  if (command != "is_enabled" && command != "enable" && command != "disable") return false;
  // Read here, so that the task works on its own copies and needs neither `app` nor `invoke`.
  const std::string app_id = app.context().config.identifier;
  platform::AutostartEntry entry{app.context().config.product_name,
                                 platform::running_program_path(), args_};
  // The entry is a file: read and written on the blocking pool, never on the main thread.
  asio::post(app.runtime().blocking_pool(),
             [command, app_id, entry = std::move(entry), responder = invoke.responder] {
               if (command == "is_enabled") {
                 responder->resolve(json(platform::autostart_enabled(app_id)));
                 return;
               }
               // Only "enable" and "disable" get this far.
               responder->settle(command == "enable" ? platform::enable_autostart(app_id, entry)
                                                     : platform::disable_autostart(app_id));
             });
  // The call is taken, though its answer may still be to come.
  return true;
}

}  // namespace shell
