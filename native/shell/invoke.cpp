#include "shell/invoke.hpp"

#include "shell/main_thread.hpp"

namespace shell {

void Responder::send(bool ok, std::string json) {
  if (answered_.exchange(true)) return;
  if (wrap_) json = wrap_(ok, std::move(json));
  if (on_main_thread()) {
    deliver_(ok, std::move(json));
    return;
  }
  // The deliver function stays alive with a copy; the responder may be gone by then.
  run_on_main(
      [deliver = deliver_, ok, json = std::move(json)]() mutable { deliver(ok, std::move(json)); });
}

}  // namespace shell
