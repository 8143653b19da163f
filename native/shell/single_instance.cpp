#include "shell/single_instance.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace shell {
namespace {

[[noreturn]] void hand_over_failed(const std::string& product, const std::string& reason) {
  std::fprintf(stderr,
               "%s is already running, but this start could not reach it (%s), so it ends. "
               "Close the running copy (or end its process) and start the program again.\n",
               product.c_str(), reason.c_str());
  std::fflush(nullptr);
  std::_Exit(kHandOverFailedExitCode);
}

}  // namespace

void SingleInstance::on_build(App& app) {
  app.set_second_start_handler(on_second_start_);
  GApplication* gapp = G_APPLICATION(app.gtk_app());
  g_application_set_flags(gapp, G_APPLICATION_HANDLES_COMMAND_LINE);
  const std::string product = app.context().config.product_name;

  // Registering asks the name's owner for its actions, and the hand-over waits for its answer,
  // both without a useful time limit: a running copy whose main loop hangs would keep this
  // start waiting for ever, so a watchdog ends it.
  auto settled = std::make_shared<std::atomic<bool>>(false);
  std::thread([product, settled] {
    std::this_thread::sleep_for(kHandOverTimeout);
    if (!settled->load()) hand_over_failed(product, "no answer");
  }).detach();

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(gapp, nullptr, &error)) {
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) hand_over_failed(product, error ? error->message : "registration failed");
    // Without a session bus there is nobody to hand over to: run as the only instance.
    settled->store(true);
    return;
  }
  if (!g_application_get_is_remote(gapp)) {
    settled->store(true);
    return;
  }

  // Another process is the primary one: hand the command line over and end with 0. The primary
  // answers every hand-over with 0; anything else means it was never reached, and the user's
  // start would silently do nothing. The name stays with that process, so this one cannot
  // become the primary: it says why and ends with a code that tells the launcher so.
  std::vector<char*> argv;
  auto args = app.args();
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status = g_application_run(gapp, static_cast<int>(args.size()), argv.data());
  if (status != 0) hand_over_failed(product, "the running copy refused the start");
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace shell
