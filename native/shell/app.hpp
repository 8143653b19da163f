// The application: built once by `Builder` from a `Context`, it owns the windows, the managed
// state, the facilities, the event listeners and the async runtime, and runs the main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/async_runtime.hpp"
#include "shell/context.hpp"
#include "shell/events.hpp"
#include "shell/facility.hpp"
#include "platform/gobject_ptr.hpp"
#include "shell/invoke.hpp"
#include "shell/managed_state.hpp"
#include "shell/window.hpp"

namespace shell {

class App;
class TrayIcon;

// Answers a call of the page; returns false when the command is not the handler's.
using InvokeHandler = std::function<bool(Invoke&)>;
// Finishes the start once the windows exist; an error text stops the program.
using SetupHandler = std::function<std::optional<std::string>(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
// A later start of the program handed its arguments and working directory over to this one.
using SecondStartHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
// Checks a facility call in place of the context's permission set: an error text refuses it.
using FacilityGuard = std::function<std::optional<std::string>(const Invoke&)>;

struct BuildOptions {
  std::string scheme = "app";          // the custom scheme that serves the page's files
  std::string bridge_name = "SHELL";   // globals __<name>_IN_SHELL__ and __<name>_SHELL__
  bool automation_allowed = false;     // only a build that allows it can be driven by WebDriver
  // The environment variable through which a user forces compositing "on" or "off" (or leaves
  // it to the machine, "auto"); empty for none.
  std::string acceleration_variable;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the main loop until an exit; returns the exit code.
  int run();
  // Asks the main loop to end with `code`; from any thread.
  void exit(int code);

  Window* window(std::string_view label) const;
  template <class T>
  std::shared_ptr<T> try_state() const {
    return state_.try_get<T>();
  }
  const Context& context() const { return context_; }
  AsyncRuntime& runtime() { return *runtime_; }
  // The program's command line, the program path first.
  const std::vector<std::string>& args() const { return args_; }
  // The app's own origin, "<scheme>://localhost".
  const std::string& origin() const { return origin_; }
  bool automation() const { return automation_; }
  const std::string& bridge_name() const { return options_.bridge_name; }
  GtkApplication* gtk_app() const { return gtk_app_.get(); }
  Events& events() { return events_; }

  // The tray icons, kept under their ids until the app ends (main thread only).
  TrayIcon* tray_by_id(std::string_view id) const;
  void add_tray(std::unique_ptr<TrayIcon> tray);

  // Sends an event to every listener of the page; from any thread.
  void emit(const std::string& event, const nlohmann::json& payload);

  template <class F>
  F* facility() const {
    for (const auto& f : facilities_) {
      if (auto* found = dynamic_cast<F*>(f.get())) return found;
    }
    return nullptr;
  }

  void set_second_start_handler(SecondStartHandler handler) {
    second_start_ = std::move(handler);
  }
  void set_facility_guard(FacilityGuard guard) { facility_guard_ = std::move(guard); }

  // Routes one call of the page (see route_call): a facility's "plugin:" command or the invoke
  // handler.
  void dispatch(Invoke invoke);

 private:
  friend class Builder;
  App() = default;

  struct Hook;

  void create_windows();
  std::unique_ptr<Window> create_window(const WindowConfig& config);
  // The steps of create_window.
  void create_web_context(bool incognito);  // once, for the first window
  // A new content manager (the caller's reference) with the bridge script and its handler.
  WebKitUserContentManager* new_content_manager(const std::string& label);
  WebKitWebView* new_web_view(WebKitUserContentManager* content);
  GtkWidget* new_gtk_window(const WindowConfig& config, WebKitWebView* view);
  void connect_window_events(Hook* hook, GtkWidget* gtk_window, WebKitWebView* view);
  // A window's page: an address as it stands, or a path of the app's own origin.
  std::string page_address(const std::string& url) const;
  static int on_command_line(GApplication*, GApplicationCommandLine*, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);

  Context context_;
  BuildOptions options_;
  ManagedState state_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  InvokeHandler invoke_handler_;
  SetupHandler setup_handler_;
  WindowEventHandler window_event_handler_;
  SecondStartHandler second_start_;
  FacilityGuard facility_guard_;
  std::unique_ptr<AsyncRuntime> runtime_;
  std::vector<std::string> args_;
  std::string origin_;
  bool automation_ = false;
  bool started_ = false;
  bool running_ = false;
  bool exit_requested_ = false;
  int exit_code_ = 0;
  platform::GObjectPtr<GtkApplication> gtk_app_;
  platform::GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> trays_;
  Events events_;
  std::vector<std::unique_ptr<Hook>> hooks_;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Facility> facility);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_.manage(std::move(value));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& options(BuildOptions options);

  // Builds the application from the context. Sets up the facilities in the order they were
  // added (a second start of a single-instance app ends inside this call). Returns the
  // application, or an error text.
  std::variant<std::unique_ptr<App>, std::string> build(Context context,
                                                        std::vector<std::string> args);

 private:
  BuildOptions options_;
  ManagedState state_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  InvokeHandler invoke_handler_;
  SetupHandler setup_handler_;
  WindowEventHandler window_event_handler_;
};

}  // namespace shell
