#include "shell/single_instance.hpp"

#include <cstdio>
#include <cstdlib>

namespace shell {

void SingleInstance::on_build(App& app) {
  app.set_second_start_handler(on_second_start_);
  GApplication* gapp = G_APPLICATION(app.gtk_app());
  g_application_set_flags(gapp, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(gapp, nullptr, &error)) {
    // Without a session bus there is nobody to hand over to: run as the only instance.
    return;
  }
  if (!g_application_get_is_remote(gapp)) return;

  // Another process is the primary one: hand the command line over and end. The exit code is
  // 0 whether or not the hand-over worked.
  std::vector<char*> argv;
  auto args = app.args();
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  g_application_run(gapp, static_cast<int>(args.size()), argv.data());
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace shell
