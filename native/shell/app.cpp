/*
 * Assembles a GTK application around WebKit views and routes what their pages ask for.
 * Builder::build checks its input, moves its parts into an App and lets the facilities set
 * themselves up; App::run then enters the main loop, whose first command line creates the windows
 * and calls the setup handler. Pages load from a custom scheme answered out of the context's
 * assets, and their calls come through the command bridge into dispatch, which picks a facility or
 * the invoke handler. Signal handlers find windows by label in windows_, so that map must stay
 * filled until the GTK windows are destroyed.
 */
#include "shell/app.hpp"

#include <glib.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/asset_resolver.hpp"
#include "shell/bridge_script.hpp"
#include "shell/command_bridge.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_watch.hpp"
#include "shell/permission_check.hpp"
#include "shell/tray.hpp"
#include "shell/webview_footprint.hpp"
#include "shell/window_facility.hpp"

namespace shell {

using nlohmann::json;

// What a signal handler needs to find its way back: the app and the window it belongs to.
struct App::Hook {
  // Holds the label, not a Window pointer, so a handler looks the window up when the signal fires
  // and gets null if it is not registered. hooks_ owns each Hook through a unique_ptr, which keeps
  // its address fixed while the vector grows.
  App* app;
  std::string label;
};

namespace {

std::string origin_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::string(uri);
  const auto path = uri.find('/', scheme_end + 3);
  return std::string(uri.substr(0, path));
}

std::string data_folder(const char* base, const std::string& identifier, const char* leaf) {
  // GLib allocates the path; it is freed on return, after the std::string result has copied it.
  g_autofree gchar* path = g_build_filename(base, identifier.c_str(), leaf, nullptr);
  return path;
}

void answer_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The app's own origin stands in when the request has no view or the view has no address yet;
  // otherwise the origin of the view's current page is passed on.
  std::string requesting_origin = app->origin();
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    if (const char* page = webkit_web_view_get_uri(view)) requesting_origin = origin_of(page);
  }
  const auto& context = app->context();
  AssetResponse answer;
  if (context.assets) {
    answer = resolve_asset(*context.assets, context.config.security.csp, app->origin(),
                           uri ? uri : "", requesting_origin);
  } else {
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.body = "no assets";
  }
  // g_bytes_new copies the body, so the stream can still be read after answer has gone out of
  // scope.
  g_autoptr(GBytes) bytes = g_bytes_new(answer.body.data(), answer.body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, answer.status,
                                        answer.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  // Replacing instead of appending lets the resolver's own Content-Type override the one set
  // above, and a name listed twice keeps its last value.
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// ---- Builder ---------------------------------------------------------------------------------

Builder& Builder::plugin(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHandler handler) {
  setup_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::options(BuildOptions options) {
  options_ = std::move(options);
  return *this;
}

std::variant<std::unique_ptr<App>, std::string> Builder::build(Context context,
                                                                std::vector<std::string> args) {
  // gtk_init_check reports a missing display, where gtk_init would end the process. Both checks
  // come before anything is moved out of the builder, so a failed check leaves its handlers and
  // facilities in place.
  if (!gtk_init_check(nullptr, nullptr)) return std::string("failed to open the display");
  if (!g_application_id_is_valid(context.config.identifier.c_str())) {
    return "invalid application identifier `" + context.config.identifier + "`";
  }

  // The constructor is private and open to Builder as a friend, which std::make_unique is not.
  std::unique_ptr<App> app(new App());
  app->context_ = std::move(context);
  app->options_ = std::move(options_);
  app->state_ = std::move(state_);
  app->facilities_ = std::move(facilities_);
  // The built-in facilities go behind the added ones. dispatch takes the first facility whose name
  // matches, so an added one with the same name would get the calls.
  app->facilities_.push_back(std::make_unique<EventFacility>());
  app->facilities_.push_back(std::make_unique<WindowFacility>());
  app->invoke_handler_ = std::move(invoke_handler_);
  app->setup_handler_ = std::move(setup_handler_);
  app->window_event_handler_ = std::move(window_event_handler_);
  app->args_ = std::move(args);
  app->origin_ = app->options_.scheme + "://localhost";
  // Automation needs both the build option and the "--automation" argument; either alone leaves it
  // off.
  app->automation_ = app->options_.automation_allowed &&
                     std::find(app->args_.begin(), app->args_.end(), "--automation") !=
                         app->args_.end();
  // This has to precede the first web context, which create_web_context makes once the main loop
  // has started.
  if (!app->automation_) {
    // WebKit opens a remote inspector, through which the page could be driven, when these are
    // set; only an automation session may have that.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // Two workers run the coroutines; HTTP transfers and credential-store calls block a pool
  // thread each, so the pool is wide enough for the page's bursts of requests.
  app->runtime_ = std::make_unique<AsyncRuntime>(2, 16);

  // Unique only when the single-instance facility asks for it while it is set up below.
  app->gtk_app_.reset(
      gtk_application_new(app->context_.config.identifier.c_str(),
                          static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                         G_APPLICATION_NON_UNIQUE)));
  // The handlers get the bare App pointer. It stays valid when the unique_ptr is handed to the
  // caller, since that moves the pointer and not the object.
  g_signal_connect(app->gtk_app_.get(), "command-line", G_CALLBACK(&App::on_command_line),
                   app.get());
  g_signal_connect(app->gtk_app_.get(), "shutdown", G_CALLBACK(&App::on_shutdown), app.get());

  // Facilities see the state, the runtime and the GTK application here, but no windows yet. The
  // application is not yet registered by run, so its flags can still be changed.
  for (auto& facility : app->facilities_) facility->on_build(*app);
  return app;
}

// ---- App -------------------------------------------------------------------------------------

App::~App() {
  // The order is spelled out because members would otherwise go in reverse order of declaration,
  // which releases web_context_ and gtk_app_ while the runtime still exists. Here the runtime is
  // stopped before either is let go.
  trays_.clear();
  windows_.clear();
  if (runtime_) runtime_->stop();
  web_context_.reset();
  gtk_app_.reset();
}

int App::run() {
  // argv points into the strings of args_, so args_ must not change while the loop runs. The
  // closing null is not counted in the size passed on.
  std::vector<char*> argv;
  for (auto& arg : args_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  running_ = true;
  const int status =
      g_application_run(G_APPLICATION(gtk_app_.get()), static_cast<int>(args_.size()), argv.data());
  running_ = false;
  // The "destroy" handler looks its window up in windows_, so all widgets are destroyed before the
  // map is cleared; clearing first would lose the Destroyed events.
  for (auto& [label, window] : windows_) gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
  windows_.clear();
  // A code given to exit wins over the status of the main loop, which is what counts when the
  // program ends without such a request.
  return exit_requested_ ? exit_code_ : status;
}

void App::exit(int code) {
  // The code and the flags are written on the main thread, whichever thread asks.
  run_on_main([this, code] {
    exit_code_ = code;
    exit_requested_ = true;
    if (running_) {
      g_application_quit(G_APPLICATION(gtk_app_.get()));
    } else {
      // With no loop running there is nothing to quit, so the process ends at once. _Exit runs no
      // destructors and need not flush stdio, hence the explicit flush of all output streams.
      std::fflush(nullptr);
      std::_Exit(code);
    }
  });
}

// Gives null for an unknown label, and also for a window still being made, because create_windows
// adds it after create_window returns.
Window* App::window(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

TrayIcon* App::tray_by_id(std::string_view id) const {
  const auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

void App::add_tray(std::unique_ptr<TrayIcon> tray) {
  const std::string id = tray->id();
  // A second tray with the same id replaces the first, which is destroyed here.
  trays_[id] = std::move(tray);
}

void App::emit(const std::string& event, const json& payload) {
  // The payload is serialized on the calling thread, so the caller's object need not outlive the
  // call. Non-ASCII text is escaped, and invalid UTF-8 is replaced where dump would otherwise
  // throw.
  const std::string payload_json = payload.dump(-1, ' ', true, json::error_handler_t::replace);
  run_on_main([this, event, payload_json] {
    // Listeners are looked up at delivery, not when emit is called, so the list is the one current
    // on the main thread. Those whose window is gone are skipped.
    for (const auto& l : events_.listeners_for(event, std::nullopt)) {
      if (auto* w = window(l.window_label)) {
        w->eval(event_delivery_script(options_.bridge_name, l.page_id, l.handler, event, l.id,
                                      payload_json));
      }
    }
  });
}

int App::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  auto* app = static_cast<App*>(self);
  // The first command line is this process's own start. The windows come first, then the
  // facilities' on_windows_created, then the setup handler, which may therefore rely on both.
  if (!app->started_) {
    app->started_ = true;
    app->create_windows();
    for (auto& facility : app->facilities_) facility->on_windows_created(*app);
    if (app->setup_handler_) {
      if (auto error = app->setup_handler_(*app)) {
        std::fprintf(stderr, "error while setting up the application: %s\n", error->c_str());
        std::fflush(nullptr);
        // Ends the process directly with status 101: neither on_shutdown nor any destructor runs,
        // so what must be saved has to be saved before the handler returns its error.
        std::_Exit(101);
      }
    }
    return 0;
  }
  // A later start of the program handed its command line over to this process.
  std::vector<std::string> args;
  gint argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
  for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  // Without a handler the later start is dropped, though it still gets status 0. An unknown
  // working directory is passed as an empty string.
  if (app->second_start_) app->second_start_(*app, args, cwd ? cwd : "");
  return 0;
}

void App::on_shutdown(GApplication*, gpointer self) {
  // The main loop has run its last round, and the main thread still owns its context: the last
  // moment at which the bridges' open reply channels can be closed on this thread.
  for (const auto& [label, window] : static_cast<App*>(self)->windows_) {
    // The windows are still there, because run destroys them after g_application_run has returned,
    // and this signal comes before that.
    close_bridge_replies(webkit_web_view_get_user_content_manager(window->web_view()));
  }
}

void App::create_windows() {
  for (const auto& config : context_.config.windows) {
    if (!config.create) continue;
    auto window = create_window(config);
    windows_.emplace(config.label, std::move(window));
  }
}

std::unique_ptr<Window> App::create_window(const WindowConfig& config) {
  // All windows share one web context, so the first window created decides by its incognito
  // setting for the later ones too.
  if (!web_context_) create_web_context(config.incognito);
  auto* hook = hooks_.emplace_back(std::make_unique<Hook>(Hook{this, config.label})).get();
  // This reference is dropped at the end of the function; the view holds its own.
  g_autoptr(WebKitUserContentManager) content = new_content_manager(config.label);
  WebKitWebView* view = new_web_view(content);
  GtkWidget* gtk_window = new_gtk_window(config, view);
  connect_window_events(hook, gtk_window, view);
  watch_page(*this, config.label, view);

  auto window = std::make_unique<Window>(config.label, GTK_WINDOW(gtk_window), view);
  if (context_.default_window_icon) window->set_icon(*context_.default_window_icon);
  // Loading starts after the signals and the page watch are connected, so they are in place from
  // the first page on.
  webkit_web_view_load_uri(view, page_address(config.url).c_str());
  // A window that is not visible is still created and loads its page. Its view is already shown
  // inside it, so showing the window later is enough.
  if (config.visible) gtk_widget_show(gtk_window);
  return window;
}

void App::create_web_context(bool incognito) {
  const auto& id = context_.config.identifier;
  const std::string data_dir = data_folder(g_get_user_data_dir(), id, "webview");
  const std::string cache_dir = data_folder(g_get_user_cache_dir(), id, "webview");
  limit_network_process_memory();
  // An ephemeral manager keeps the site data in memory; the two folders are used for the lasting
  // kind alone.
  g_autoptr(WebKitWebsiteDataManager) data =
      incognito
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                            "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_.reset(new_lean_web_context(data));
  give_steady_caret(gtk_settings_get_default());
  WebKitWebContext* web_context = web_context_.get();
  // The page runs in WebKit's sandbox (bubblewrap, with the bus reached through
  // xdg-dbus-proxy); set before the first web process starts.
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  // The App is passed without a destroy callback: it owns the web context and releases it in its
  // destructor, while the object itself still exists.
  webkit_web_context_register_uri_scheme(web_context, options_.scheme.c_str(), answer_asset_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Marked secure, the scheme is treated like https for features limited to secure pages; marked
  // CORS-enabled, it can take part in cross-origin requests under the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
  // The app's own pages may show notifications; without this WebKit denies every request
  // silently.
  g_signal_connect(web_context, "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     g_autoptr(WebKitSecurityOrigin) own =
                         webkit_security_origin_new_for_uri(app->origin_.c_str());
                     // The list does not own its element: its cleanup frees the nodes, while own
                     // drops the single reference to the origin.
                     g_autoptr(GList) allowed = g_list_append(nullptr, own);
                     webkit_web_context_initialize_notification_permissions(context, allowed,
                                                                            nullptr);
                   }),
                   this);
  // Everything below is for WebDriver sessions; an ordinary run ends here.
  if (!automation_) return;
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(
      web_context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* app = static_cast<App*>(self);
        g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
        webkit_application_info_set_name(info, app->context_.config.product_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                           auto* app = static_cast<App*>(self);
                           // WebDriver drives the first window the app describes.
                           for (const auto& c : app->context_.config.windows) {
                             // The search follows the order of the configuration, because windows_
                             // is sorted by label: with "main" described before "about", the map
                             // would offer "about" first. Windows that were not created are passed
                             // over.
                             if (auto* w = app->window(c.label)) return w->web_view();
                           }
                           return nullptr;
                         }),
                         self);
      }),
      this);
}

WebKitUserContentManager* App::new_content_manager(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = bridge_script(options_.bridge_name);
  // The scripts are joined into one, the bridge first and then the facilities in their order, so a
  // facility's script runs after the bridge's.
  for (const auto& facility : facilities_) script += facility->page_script();
  const std::string allow = origin_ + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  g_autoptr(WebKitUserScript) user_script = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  // The address is read anew at each use, since the page may have navigated. It is empty until the
  // window is registered.
  const auto page_url = [this, label]() -> std::string {
    const Window* w = window(label);
    const char* uri = w ? webkit_web_view_get_uri(w->web_view()) : nullptr;
    return uri ? uri : "";
  };
  connect_command_bridge(content, label, origin_, page_url,
                         [this](Invoke call) { dispatch(std::move(call)); });
  return content;
}

WebKitWebView* App::new_web_view(WebKitUserContentManager* content) {
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, automation_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  apply_lean_settings(settings, options_.acceleration_variable.c_str());
  // The context, content manager and automation flag can be set during construction alone, hence
  // g_object_new. The view comes back with a floating reference, which the window takes over in
  // new_gtk_window.
  return WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
}

GtkWidget* App::new_gtk_window(const WindowConfig& config, WebKitWebView* view) {
  GtkWidget* gtk_window = gtk_application_window_new(gtk_app_.get());
  gtk_window_set_title(GTK_WINDOW(gtk_window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(gtk_window), config.width, config.height);
  // The limits are optional values, and a missing partner is filled with one that does not
  // restrict. With min_width 400 alone, the hints become 400 by 0 and the mask holds
  // GDK_HINT_MIN_SIZE, so GTK ignores the zeroed maximum fields.
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry hints{};
    int mask = 0;
    if (config.min_width || config.min_height) {
      hints.min_width = config.min_width.value_or(0);
      hints.min_height = config.min_height.value_or(0);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      hints.max_width = config.max_width.value_or(G_MAXINT);
      hints.max_height = config.max_height.value_or(G_MAXINT);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(gtk_window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(mask));
  }
  gtk_window_set_resizable(GTK_WINDOW(gtk_window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(gtk_window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(gtk_window), config.closable);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(gtk_window), config.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(gtk_window), config.always_on_top);
  if (config.center) gtk_window_set_position(GTK_WINDOW(gtk_window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  return gtk_window;
}

void App::connect_window_events(Hook* hook, GtkWidget* gtk_window, WebKitWebView* view) {
  // Returning FALSE lets GTK go on and destroy the window, TRUE keeps it open. The handler decides
  // by setting close_prevented on the event it gets by reference; without a handler the window
  // closes.
  g_signal_connect(gtk_window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* hook = static_cast<Hook*>(data);
                     Window* w = hook->app->window(hook->label);
                     if (!w || !hook->app->window_event_handler_) return FALSE;
                     WindowEvent event{WindowEvent::Kind::CloseRequested};
                     hook->app->window_event_handler_(*hook->app, *w, event);
                     return event.close_prevented ? TRUE : FALSE;
                   }),
                   hook);
  // This comes too late to stop anything. It fires both after an accepted close and when run tears
  // down the remaining windows.
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* hook = static_cast<Hook*>(data);
                     Window* w = hook->app->window(hook->label);
                     if (w && hook->app->window_event_handler_) {
                       WindowEvent event{WindowEvent::Kind::Destroyed};
                       hook->app->window_event_handler_(*hook->app, *w, event);
                     }
                   }),
                   hook);
  // A page (or a WebDriver session) that closes itself ends the application.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     static_cast<Hook*>(data)->app->exit(0);
                   }),
                   hook);
}

std::string App::page_address(const std::string& url) const {
  if (url.find("://") != std::string::npos) return url;
  return origin_ + "/" + (url.starts_with('/') ? url.substr(1) : url);
}

void App::dispatch(Invoke invoke) {
  // Set before routing, so the handlers can reach the app through the call.
  invoke.app = this;
  const CallRoutes routes{
      origin_,
      [this](const Invoke& call) {
        // A guard replaces the permission set entirely; the two are not combined.
        return facility_guard_
                   ? facility_guard_(call)
                   : check_permission(context_.permissions, call.command, caller_of(call, origin_));
      },
      [this](const FacilityCommand& target, Invoke& call) {
        for (auto& facility : facilities_) {
          if (facility->name() == target.facility) {
            // The first facility of that name has the final word, even if it answers false; the
            // search does not go on.
            return facility->handle(*this, target.command, call);
          }
        }
        return false;
      },
      [this](Invoke& call) { return invoke_handler_ && invoke_handler_(call); },
  };
  route_call(invoke, routes);
}

}  // namespace shell
