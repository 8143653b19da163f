/*
 * Keeps a web view supplied with a page by reloading it when its web process ends, within a budget
 * of restarts. watch_page attaches a PageWatch to the view and hands the same pointer to two
 * signal handlers, which both drop what belonged to the old page. After a termination,
 * allow_page_restart decides between a reload and a native message. The message's buttons and
 * reload_ended_page share reload_page, which closes the message and resets the counters.
 */
#include "shell/page_watch.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/ui_language.hpp"
#include "shell/app.hpp"
#include "shell/command_bridge.hpp"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWatchKey = "shell-page-watch";

struct PageWatch {
  // Not owned: the app must outlive the view, since the signal handlers reach it through this
  // pointer.
  App* app = nullptr;
  std::string label;
  WebKitWebView* view = nullptr;  // the watched view, which owns this watch
  // Times of the automatic reloads; allow_page_restart prunes and extends the list, reload_page
  // empties it.
  std::vector<Clock::time_point> restarts;
  bool ended = false;            // the web process ended and the page was not loaded again
  GtkWidget* message = nullptr;  // the message shown after too many restarts, while it is open
};

// The page the view showed is gone: its listeners and the large replies kept for it go too.
void forget_page(PageWatch& watch) {
  watch.app->events().forget_window(watch.label);
  bridge_page_gone(webkit_web_view_get_user_content_manager(watch.view));
}

// Closes the message if it is open and loads the page again, with a fresh count of restarts.
void reload_page(PageWatch& watch) {
  // The field is cleared before the widget is destroyed, so nothing that runs during the
  // destruction finds a stale pointer.
  if (GtkWidget* message = std::exchange(watch.message, nullptr)) gtk_widget_destroy(message);
  // With the old times kept, another crash within the minute would bring the message straight
  // back.
  watch.restarts.clear();
  watch.ended = false;
  webkit_web_view_reload(watch.view);
}

bool romanian_ui() {
  return (platform::ui_language_id() & platform::kPrimaryLanguageMask) == platform::kLangRomanian;
}

void show_give_up_message(PageWatch& watch, WebKitWebProcessTerminationReason reason) {
  watch.ended = true;
  // One message at a time: if it is already open, it stays with the reason it first gave.
  if (watch.message) return;
  const bool ro = romanian_ui();
  const std::string product = watch.app->context().config.product_name;
  const std::string text =
      ro ? "Conținutul ferestrei " + product + " s-a oprit: " + page_end_reason(reason, true) +
               ". A fost repornit de " + std::to_string(kPageRestartsPerMinute) +
               " ori în ultimul minut și s-a oprit din nou."
         : "The content of the " + product + " window stopped: " + page_end_reason(reason, false) +
               ". It was restarted " + std::to_string(kPageRestartsPerMinute) +
               " times in the last minute and stopped again.";
  const std::string detail =
      ro ? "Reîncarcă-l încă o dată sau închide " + product + " și pornește-l din nou."
         : "Reload it once more, or quit " + product + " and start it again.";
  Window* window = watch.app->window(watch.label);
  // The text goes in as an argument of "%s", so a percent sign in the product name is not read as
  // a format directive. Without a window the dialog simply has no parent.
  GtkWidget* dialog = gtk_message_dialog_new(window ? window->gtk_window() : nullptr,
                                             GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  const std::string title = product + (ro ? ": conținutul ferestrei s-a oprit"
                                           : ": the window's content stopped");
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), ro ? "Ieșire" : "Quit", GTK_RESPONSE_CLOSE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ro ? "Reîncarcă" : "Reload", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Only Quit ends the program; any other way out of the message (Reload, Escape, its close
  // button) must not leave the window without its page.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                     auto* watch = static_cast<PageWatch*>(data);
                     if (response == GTK_RESPONSE_CLOSE) {
                       gtk_widget_destroy(std::exchange(watch->message, nullptr));
                       watch->app->exit(0);
                     } else {
                       reload_page(*watch);
                     }
                   }),
                   &watch);
  watch.message = dialog;
  gtk_widget_show(dialog);
  // When the window is hidden, the dialog is presented on its own account.
  if (window && !window->is_visible()) gtk_window_present(GTK_WINDOW(dialog));
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  // This cannot wait for the next committed load, because after giving up no load follows until
  // the user acts.
  forget_page(*watch);
  if (allow_page_restart(watch->restarts, Clock::now())) {
    webkit_web_view_reload(view);
  } else {
    show_give_up_message(*watch, reason);
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Commit is the moment the new page replaces the old one. Acting at the start would strip a page
  // whose replacement may still fail to load; acting at the finish would drop listeners the new
  // page has already registered.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  forget_page(*static_cast<PageWatch*>(data));
}

}  // namespace

std::string page_end_reason(WebKitWebProcessTerminationReason reason, bool romanian) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return romanian ? "procesul său s-a prăbușit" : "its process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return romanian ? "procesul său a depășit memoria permisă"
                      : "its process used more memory than allowed";
    // Leaves the switch for the general wording below, which also serves any value without a case
    // of its own.
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return romanian ? "procesul său a fost oprit" : "its process was ended";
}

bool allow_page_restart(std::vector<Clock::time_point>& restarts, Clock::time_point now) {
  // With restarts at 0, 10 and 20 seconds, a request at 50 is refused and not recorded. At 60 the
  // first is exactly a minute old and is dropped, leaving two, so the request is allowed.
  std::erase_if(restarts, [&](Clock::time_point t) { return now - t >= std::chrono::minutes(1); });
  if (restarts.size() >= static_cast<size_t>(kPageRestartsPerMinute)) return false;
  restarts.push_back(now);
  return true;
}

void watch_page(App& app, const std::string& label, WebKitWebView* view) {
  // Owned by the web view, which frees it when it goes.
  auto owned = std::make_unique<PageWatch>(PageWatch{&app, label, view, {}, false, nullptr});
  // Taken before release() empties the unique_ptr; the signal connections below use it without
  // owning it.
  PageWatch* watch = owned.get();
  g_object_set_data_full(
      G_OBJECT(view), kWatchKey, owned.release(),
      +[](gpointer data) { delete static_cast<PageWatch*>(data); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), watch);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), watch);
}

void reload_ended_page(WebKitWebView* view) {
  auto* watch = static_cast<PageWatch*>(g_object_get_data(G_OBJECT(view), kWatchKey));
  // `ended` is set by show_give_up_message and cleared by reload_page, so an automatic reload in
  // progress is not disturbed.
  if (watch && watch->ended) reload_page(*watch);
}

}  // namespace shell
