#include "shell/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void run_on_main(std::function<void()> fn) {
  using Task = std::function<void()>;
  // Owned by the main context's source, which frees it once the task has run (or never will).
  auto task = std::make_unique<Task>(std::move(fn));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      task.release(), [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace shell
