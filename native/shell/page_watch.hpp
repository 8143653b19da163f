// Keeps a window's page alive and its listeners honest:
// - when the web process that runs the page ends (it crashed, or went over the memory limit),
//   the page is loaded again, at most `kPageRestartsPerMinute` times within a minute; after
//   that a native message gives the reason and offers one more reload or quitting. Every answer
//   but Quit (Reload, Escape, the message's close button) loads the page again, and so does
//   showing the window while its page is gone, so a window is never left without its page;
// - when the window's page is replaced (a reload, a new page, or its process ended), the event
//   listeners that page registered are dropped, since the callbacks they name are gone, and so
//   are the large replies kept for it.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class App;

inline constexpr int kPageRestartsPerMinute = 3;

// Watches the web view of window `label` for as long as the view lives.
void watch_page(App& app, const std::string& label, WebKitWebView* view);

// Loads the page of `view` again when its web process ended and the page was left without one
// (the message after too many restarts is open), closing that message. Does nothing for a live
// page or a view that is not watched.
void reload_ended_page(WebKitWebView* view);

// Why a web process ended, in the user's words (English, or Romanian for a Romanian UI).
std::string page_end_reason(WebKitWebProcessTerminationReason reason, bool romanian);

// Whether another restart is allowed at `now`, given the times of the earlier ones (kept up to
// date: times older than a minute are dropped, and `now` is added when it is allowed).
bool allow_page_restart(std::vector<std::chrono::steady_clock::time_point>& restarts,
                        std::chrono::steady_clock::time_point now);

}  // namespace shell
