#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "app/command_table.hpp"
#include "app/second_instance.hpp"
#include "app/setup.hpp"
#include "build_settings.hpp"
#include "context/app_context.hpp"
#include "session/session_state.hpp"
#include "shell/app.hpp"
#include "shell/autostart_facility.hpp"
#include "shell/notification_facility.hpp"
#include "shell/opener_facility.hpp"
#include "shell/single_instance.hpp"
#include "tray/close_to_tray.hpp"
#include "tray/main_window.hpp"
#include "updates/updater_facility.hpp"
#include "updates/updates.hpp"

namespace corvantis::app {
namespace {

constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

// Builds the app context on a thread of its own with an 8 MiB stack and waits for it.
context::AppContext build_context_on_thread() {
  struct Job {
    std::optional<context::AppContext> context;
    std::string error;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "build-context");
        try {
          job->context = context::build_app_context();
        } catch (const std::exception& e) {
          job->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(started));
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated app context failed while it was created: %s\n",
                 job.error.c_str());
    std::fflush(nullptr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

int run(std::vector<std::string> args, const PromptServices& services) {
  if (!ensure_webview_runtime(services)) return 0;

  shell::Builder builder;
  builder.options(shell::BuildOptions{"corvantis", "CORVANTIS", build::kAutomation,
                                      "CORVANTIS_HARDWARE_ACCELERATION"});

  // Facilities, in this order.
  builder.plugin(std::make_unique<shell::SingleInstance>(&on_second_instance));
  builder.plugin(std::make_unique<shell::AutostartFacility>(
      std::vector<std::string>{std::string(kHiddenArgument)}));
  builder.plugin(std::make_unique<updates::UpdaterFacility>());
  builder.plugin(std::make_unique<shell::NotificationFacility>());
  builder.plugin(std::make_unique<shell::OpenerFacility>());

  // Managed state, in this order.
  builder.manage(session::new_session_state());  // ends the program (101) without an HTTP client
  builder.manage(std::make_shared<tray::CloseToTray>(true));
  builder.manage(std::make_shared<updates::Updates>());

  builder.invoke_handler(&dispatch_command);
  builder.setup(&setup_app);
  builder.on_window_event(&tray::handle_window_event);

  auto context = build_context_on_thread();
  auto built = builder.build(std::move(context), std::move(args));
  if (auto* error = std::get_if<std::string>(&built)) {
    fatal("error while running Corvantis: " + *error);
  }
  auto app = std::move(std::get<std::unique_ptr<shell::App>>(built));
  const int code = app->run();
  // The windows are gone. Asynchronous commands may still wait on the network or the credential
  // store; nobody waits for them, so the application is not torn down: the process ends here.
  std::fflush(nullptr);
  std::quick_exit(code);
}

}  // namespace corvantis::app
