// The shell's side of the command bridge. A message the page posts through the bridge script is
// decoded into a call, the calling page is checked, and the call is routed: a facility's
// "plugin:<facility>|<command>" call through the permission check to its facility, any other to
// the program's handler. Whatever stops a call on the way answers it with the refusal text the
// page receives; the answer goes back as the message's reply.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/invoke.hpp"
#include "shell/permission_check.hpp"

namespace shell {

// Where a message came from: the window whose web view posted it and the page it showed then.
struct CallSite {
  std::string window_label;
  std::string page_url;
};

// Reads one message of the page into a call from `site` (without a responder). `text` is
// nothing when the message was not a text. Refused with "invalid IPC message: expected a JSON
// text", or with read_bridge_message's refusal.
std::variant<Invoke, std::string> decode_call(std::optional<std::string_view> text, CallSite site);

// Whether `page_url` is one of the app's own pages, served from `app_origin`.
bool is_own_page(std::string_view page_url, std::string_view app_origin);

// Nothing when the call comes from one of the app's own pages; otherwise its refusal,
// "Command <name> not allowed: the calling page is not the app's own".
std::optional<std::string> check_caller(const Invoke& call, std::string_view app_origin);

// The caller as the permission check sees it: the calling window stands for the web view too.
Caller caller_of(const Invoke& call, std::string_view app_origin);

// The refusal of a call that nothing answers: "Command <name> not found".
std::string command_not_found(std::string_view command);

// Where calls can go.
struct CallRoutes {
  std::string app_origin;
  // The permission check of a facility call (required): its refusal, or nothing to let it
  // through.
  std::function<std::optional<std::string>(const Invoke&)> permit;
  // Hands a permitted facility call to its facility; false when none answers it. May be empty,
  // as may the handler: the call is then not found.
  std::function<bool(const FacilityCommand&, Invoke&)> facility;
  // The program's own commands; false when the name is not one of them.
  std::function<bool(Invoke&)> handler;
};

// Routes a decoded call, in this order: the caller check; then for a facility call the
// permission check and the facility, for any other the handler. A call that nothing takes is
// refused as not found. Whoever takes the call answers it; a refusal is answered here.
void route_call(Invoke& call, const CallRoutes& routes);

// Registers the bridge's message handler (kBridgeHandler) on `content`, the content manager of the
// web view of window `window_label`. Each message is decoded as a call from that window's page (the
// address `page_url` answers when the message arrives) and handed to `dispatch` with a responder
// whose answer becomes the message's reply: JSON text {"ok": true, "value": …} or
// {"ok": false, "error": …}. A message that cannot be decoded is answered with its refusal. A
// reply past kReplyPieceBytes is kept for the page to take in pieces (shell/reply_pieces.hpp);
// a request for a piece passes the caller check against `app_origin` as a call does.
void connect_command_bridge(WebKitUserContentManager* content, std::string window_label,
                            std::string app_origin, std::function<std::string()> page_url,
                            std::function<void(Invoke)> dispatch);

// The page of the web view that uses `content` is gone (a reload, a new page, or its web process
// ended): the large replies kept for it are let go, and an answer to one of its calls that comes
// later is not kept. Main thread only; does nothing without a bridge on `content`.
void bridge_page_gone(WebKitUserContentManager* content);

// Closes the reply channels of the bridge on `content` that are still open: their WebKit and
// JavaScriptCore objects are given back here, and an answer that comes later is dropped. Once the
// main loop has ended, a task handed to the main thread runs on the thread that hands it over,
// so this is called on the main thread before the loop ends. Does nothing without a bridge.
void close_bridge_replies(WebKitUserContentManager* content);

}  // namespace shell
