#include "shell/command_bridge.hpp"

#include <jsc/jsc.h>

#include <memory>

#include "shell/bridge_message.hpp"
#include "shell/bridge_script.hpp"

namespace shell {

std::variant<Invoke, std::string> decode_call(std::optional<std::string_view> text, CallSite site) {
  if (!text) return std::string("invalid IPC message: expected a JSON text");
  auto read = read_bridge_message(*text);
  if (auto* refusal = std::get_if<std::string>(&read)) return std::move(*refusal);
  auto& message = std::get<BridgeMessage>(read);
  Invoke call;
  call.command = std::move(message.command);
  call.payload = std::move(message.payload);
  call.page_id = std::move(message.page_id);
  call.window_label = std::move(site.window_label);
  call.page_url = std::move(site.page_url);
  return call;
}

bool is_own_page(std::string_view page_url, std::string_view app_origin) {
  return page_url.starts_with(app_origin) &&
         (page_url.size() == app_origin.size() || page_url[app_origin.size()] == '/');
}

std::optional<std::string> check_caller(const Invoke& call, std::string_view app_origin) {
  if (is_own_page(call.page_url, app_origin)) return std::nullopt;
  return "Command " + call.command + " not allowed: the calling page is not the app's own";
}

Caller caller_of(const Invoke& call, std::string_view app_origin) {
  return Caller{call.window_label, call.window_label, call.page_url,
                is_own_page(call.page_url, app_origin)};
}

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

void route_call(Invoke& call, const CallRoutes& routes) {
  Responder& responder = *call.responder;
  if (auto refusal = check_caller(call, routes.app_origin)) {
    responder.reject_text(*refusal);
    return;
  }
  if (const auto target = split_facility_command(call.command)) {
    // Facility calls pass the permission check first, whether or not a facility answers them,
    // so a command outside the grants is refused the same way everywhere.
    if (auto refusal = routes.permit(call)) {
      responder.reject_text(*refusal);
      return;
    }
    if (routes.facility && routes.facility(*target, call)) return;
  } else if (routes.handler && routes.handler(call)) {
    return;
  }
  responder.reject_text(command_not_found(call.command));
}

namespace {

// Reply values are made in a context of our own: the message's context belongs to WebKit and
// does not outlive the signal. Main thread only.
JSCContext* reply_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

std::string reply_text(bool ok, const std::string& value_json) {
  return std::string(ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":") + value_json +
         "}";
}

// What the message handler needs; owned by the handler's signal connection.
struct BridgeEndpoint {
  std::string window_label;
  std::function<std::string()> page_url;
  std::function<void(Invoke)> dispatch;
};

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  const auto& endpoint = *static_cast<BridgeEndpoint*>(data);
  // The page's reply channel, given back once the answer is sent (the responder may answer
  // from another thread; the reply itself is always sent on the main thread).
  std::shared_ptr<WebKitScriptMessageReply> channel(webkit_script_message_reply_ref(reply),
                                                    &webkit_script_message_reply_unref);
  auto responder = std::make_shared<Responder>([channel](bool ok, const std::string& value) {
    const std::string text = reply_text(ok, value);
    g_autoptr(JSCValue) answer = jsc_value_new_string(reply_context(), text.c_str());
    webkit_script_message_reply_return_value(channel.get(), answer);
  });
  CallSite site{endpoint.window_label, endpoint.page_url()};
  g_autofree gchar* text = nullptr;
  std::optional<std::string_view> posted;
  if (jsc_value_is_string(message)) {
    text = jsc_value_to_string(message);
    posted = text ? std::string_view(text) : std::string_view();
  }
  auto decoded = decode_call(posted, std::move(site));
  if (auto* refusal = std::get_if<std::string>(&decoded)) {
    responder->reject_text(*refusal);
    return TRUE;
  }
  auto& call = std::get<Invoke>(decoded);
  call.responder = std::move(responder);
  endpoint.dispatch(std::move(call));
  return TRUE;
}

}  // namespace

void connect_command_bridge(WebKitUserContentManager* content, std::string window_label,
                            std::function<std::string()> page_url,
                            std::function<void(Invoke)> dispatch) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         nullptr);
  auto endpoint = std::make_unique<BridgeEndpoint>(
      BridgeEndpoint{std::move(window_label), std::move(page_url), std::move(dispatch)});
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect_data(
      content, signal.c_str(), G_CALLBACK(&on_bridge_message), endpoint.release(),
      +[](gpointer data, GClosure*) { delete static_cast<BridgeEndpoint*>(data); },
      GConnectFlags{});
}

}  // namespace shell
