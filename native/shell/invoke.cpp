#include "shell/invoke.hpp"

#include "shell/main_thread.hpp"

namespace shell {

void Responder::send(bool ok, std::string json) {
  if (answered_.exchange(true)) return;
  if (on_main_thread()) {
    deliver_(ok, json);
    return;
  }
  // The deliver function stays alive with a copy; the responder may be gone by then.
  run_on_main([deliver = deliver_, ok, json = std::move(json)] { deliver(ok, json); });
}

}  // namespace shell
