// Runs a real shell::App in the test process: the app's main loop on the calling (main) thread,
// the test's own steps on a driver thread that reaches the app as the page and the desktop do:
// page calls through App::dispatch, scripts in the main window's page, work on the main thread.
#pragma once

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.hpp"
#include "shell/app.hpp"
#include "shell/main_thread.hpp"

namespace test_support {

struct CallResult {
  bool ok = false;
  nlohmann::json value;  // the answer, or the failure value
  bool answered = false;
};

class AppHarness {
 public:
  using Configure = std::function<void(shell::Builder&)>;
  using Setup = std::function<std::optional<std::string>(shell::App&)>;
  using Driver = std::function<void(AppHarness&)>;

  // Runs the app built from the program's own context with `configure`'s facilities, state and
  // handlers, and `setup` as its setup handler; `driver` runs once setup is done. When the driver
  // returns, the app is asked to end with exit code 0 (unless something ended it already).
  // Answers the app's exit code.
  static int run(const Configure& configure, const Setup& setup, const Driver& driver,
                 std::vector<std::string> args = {"corvantis"}) {
    shell::Builder builder;
    builder.options(shell::BuildOptions{"corvantis", "CORVANTIS", false});
    if (configure) configure(builder);
    AppHarness harness;
    std::thread driver_thread;
    builder.setup([&](shell::App& app) -> std::optional<std::string> {
      harness.app_ = &app;
      if (setup) {
        if (auto error = setup(app)) return error;
      }
      driver_thread = std::thread([&harness, &driver] {
        driver(harness);
        if (!harness.ends_itself_) harness.app_->exit(0);
      });
      return std::nullopt;
    });
    auto built = builder.build(corvantis::context::build_app_context(), std::move(args));
    if (auto* error = std::get_if<std::string>(&built)) {
      ADD_FAILURE() << "the app was not built: " << *error;
      return -1;
    }
    auto app = std::move(std::get<std::unique_ptr<shell::App>>(built));
    const int code = app->run();
    harness.ended_ = true;
    if (driver_thread.joinable()) driver_thread.join();
    return code;
  }

  shell::App& app() { return *app_; }

  // The driver's steps end the app themselves (a quit); it is not asked to end afterwards.
  void app_ends_itself() { ends_itself_ = true; }

  // Runs `fn` on the main thread and waits for its result.
  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    shell::run_on_main([promise, fn = std::move(fn)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    });
    return future.get();
  }

  // A call of the page: `command` with `args`, from window `label` showing `page`.
  CallResult call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                  const std::string& label = "main", std::optional<std::string> page = {}) {
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto future = promise->get_future();
    const std::string page_url = page.value_or(app_->origin() + "/index.html");
    shell::run_on_main([this, promise, command, args = std::move(args), label, page_url] {
      shell::Invoke invoke;
      invoke.command = command;
      invoke.payload = args;
      invoke.window_label = label;
      invoke.page_url = page_url;
      invoke.responder =
          std::make_shared<shell::Responder>([promise](bool ok, const std::string& text) {
            promise->set_value(CallResult{ok, nlohmann::json::parse(text), true});
          });
      app_->dispatch(std::move(invoke));
    });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      return CallResult{false, "no answer within 20 seconds", false};
    }
    return future.get();
  }

  // Runs `body` as the body of an async function in the main window's page and answers its
  // result as JSON (null for undefined), or the exception's text as {"error": …}.
  nlohmann::json page(const std::string& body) {
    auto promise = std::make_shared<std::promise<nlohmann::json>>();
    auto future = promise->get_future();
    shell::run_on_main([this, promise, body] {
      auto* boxed = new std::shared_ptr<std::promise<nlohmann::json>>(promise);
      webkit_web_view_call_async_javascript_function(
          app_->window("main")->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::promise<nlohmann::json>>> promise(
                static_cast<std::shared_ptr<std::promise<nlohmann::json>>*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &error);
            if (!value) {
              (*promise)->set_value(
                  nlohmann::json{{"error", error ? error->message : "script failed"}});
              return;
            }
            if (jsc_value_is_undefined(value)) {
              (*promise)->set_value(nullptr);
              return;
            }
            g_autofree gchar* text = jsc_value_to_json(value, 0);
            (*promise)->set_value(text ? nlohmann::json::parse(text, nullptr, false)
                                       : nlohmann::json(nullptr));
          },
          boxed);
    });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      return nlohmann::json{{"error", "the page did not answer within 20 seconds"}};
    }
    return future.get();
  }

  // Waits until the main window's page has loaded with the shell's bridge in it.
  bool wait_for_page() {
    for (int i = 0; i < 300; ++i) {
      const auto ready =
          page("return document.readyState === 'complete' && !!window.__CORVANTIS_SHELL__;");
      if (ready == true) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  shell::App* app_ = nullptr;
  std::atomic<bool> ended_{false};
  std::atomic<bool> ends_itself_{false};
};

}  // namespace test_support
