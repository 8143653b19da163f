#include "shell/command_bridge.hpp"

#include <jsc/jsc.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/gobject_ptr.hpp"
#include "shell/bridge_message.hpp"
#include "shell/bridge_script.hpp"
#include "shell/main_thread.hpp"
#include "shell/reply_pieces.hpp"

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

class ReplyChannel;

// The reply channels of one bridge that are still open, so that they can be closed on the main
// thread before the main loop ends. Channels add and remove themselves.
class OpenChannels {
 public:
  void add(ReplyChannel* channel) {
    std::lock_guard lock(mutex_);
    open_.insert(channel);
  }
  void remove(ReplyChannel* channel) {
    std::lock_guard lock(mutex_);
    open_.erase(channel);
  }
  // Main thread only.
  void close_all();

 private:
  std::mutex mutex_;
  std::unordered_set<ReplyChannel*> open_;
};

// The way back to the page for one message: WebKit's reply handle and the JavaScript context of
// the message it answers. The answer is a value of that same context: WebKit serialises it under
// the lock of the value's own virtual machine, and a value made in a second machine beside
// WebKit's leaves strings of one machine in the other's tables, which damages memory that is
// freed much later, when a machine is torn down. Both objects belong to the main thread: the
// channel answers there, and is given back there whichever thread lets go of it last, or it is
// closed there before the main loop ends (after which a task handed to the main thread runs on
// the thread that hands it over): a closed channel holds no WebKit object and answers nothing.
class ReplyChannel {
 public:
  ReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context,
               std::shared_ptr<OpenChannels> open)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        open_(std::move(open)) {
    open_->add(this);
  }
  ~ReplyChannel() {
    open_->remove(this);
    close();
  }
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  bool is_open() const { return !closed_.load(std::memory_order_acquire); }

  // Main thread only.
  void answer(const std::string& text) {
    if (!is_open()) return;
    g_autoptr(JSCValue) value = jsc_value_new_string(context_.get(), text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

  // Main thread only.
  void fail(const std::string& message) {
    if (!is_open()) return;
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
  }

  // Gives the WebKit objects back; main thread only (or on a channel closed already).
  void close() {
    if (!is_open()) return;
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    context_.reset();
    closed_.store(true, std::memory_order_release);
  }

 private:
  WebKitScriptMessageReply* reply_;
  platform::GObjectPtr<JSCContext> context_;
  std::shared_ptr<OpenChannels> open_;
  std::atomic<bool> closed_{false};
};

void OpenChannels::close_all() {
  std::lock_guard lock(mutex_);
  for (auto* channel : open_) channel->close();
}

std::shared_ptr<ReplyChannel> open_reply_channel(WebKitScriptMessageReply* reply, JSCValue* message,
                                                 std::shared_ptr<OpenChannels> open) {
  return std::shared_ptr<ReplyChannel>(
      new ReplyChannel(reply, jsc_value_get_context(message), std::move(open)),
      [](ReplyChannel* channel) {
        if (on_main_thread() || !channel->is_open()) {
          delete channel;
          return;
        }
        run_on_main([owned = std::shared_ptr<ReplyChannel>(channel)] {});
      });
}

std::string reply_text(bool ok, std::string value_json) {
  std::string text(ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":");
  text.reserve(text.size() + value_json.size() + 1);
  text += value_json;
  text += '}';
  return text;
}

constexpr const char* kEndpointKey = "shell-command-bridge";

// What the message handler needs; owned by the content manager.
struct BridgeEndpoint {
  std::string window_label;
  std::string app_origin;
  std::function<std::string()> page_url;
  std::function<void(Invoke)> dispatch;
  std::shared_ptr<ReplyPieces> pieces = std::make_shared<ReplyPieces>();
  std::shared_ptr<OpenChannels> channels = std::make_shared<OpenChannels>();
};

BridgeEndpoint* endpoint_of(WebKitUserContentManager* content) {
  return content ? static_cast<BridgeEndpoint*>(g_object_get_data(G_OBJECT(content), kEndpointKey))
                 : nullptr;
}

// The id of a message that takes the next piece of a large reply ({piece: <id>}), or nothing
// when the message is something else.
std::optional<std::string> piece_request(JSCValue* message) {
  if (!jsc_value_is_object(message) || !jsc_value_object_has_property(message, "piece")) {
    return std::nullopt;
  }
  g_autoptr(JSCValue) id = jsc_value_object_get_property(message, "piece");
  if (!jsc_value_is_string(id)) return std::nullopt;
  g_autofree gchar* text = jsc_value_to_string(id);
  return std::string(text ? text : "");
}

// Answers a request for the next piece of a large reply. It passes the same caller check as
// every call: only the app's own pages take pieces.
void answer_piece_request(const BridgeEndpoint& endpoint, const std::string& id, CallSite site,
                          ReplyChannel& channel) {
  Invoke call;
  call.command = "piece";
  call.window_label = std::move(site.window_label);
  call.page_url = std::move(site.page_url);
  if (auto refusal = check_caller(call, endpoint.app_origin)) {
    channel.fail(*refusal);
  } else if (auto piece = endpoint.pieces->take(id)) {
    channel.answer(*piece);
  } else {
    channel.fail("the answer is no longer kept");
  }
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  const auto& endpoint = *static_cast<BridgeEndpoint*>(data);
  auto channel = open_reply_channel(reply, message, endpoint.channels);
  CallSite site{endpoint.window_label, endpoint.page_url()};
  if (auto id = piece_request(message)) {
    answer_piece_request(endpoint, *id, std::move(site), *channel);
    return TRUE;
  }
  // The responder may answer from any thread: the reply text is written there, and handed to the
  // page on the main thread, in pieces when it is large. A large reply is kept only while the
  // page load that asked for it lasts.
  auto responder = std::make_shared<Responder>(
      [channel, pieces = endpoint.pieces, load = endpoint.pieces->page_load()](bool,
                                                                               std::string text) {
        if (!channel->is_open()) return;
        if (text.size() <= kReplyPieceBytes) {
          channel->answer(text);
        } else if (auto notice = pieces->keep(std::move(text), load)) {
          channel->answer(*notice);
        } else {
          channel->fail("the page that asked is gone");
        }
      },
      &reply_text);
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
                            std::string app_origin, std::function<std::string()> page_url,
                            std::function<void(Invoke)> dispatch) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         nullptr);
  auto* endpoint = new BridgeEndpoint{std::move(window_label), std::move(app_origin),
                                      std::move(page_url), std::move(dispatch)};
  g_object_set_data_full(
      G_OBJECT(content), kEndpointKey, endpoint,
      +[](gpointer data) { delete static_cast<BridgeEndpoint*>(data); });
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&on_bridge_message), endpoint);
}

void bridge_page_gone(WebKitUserContentManager* content) {
  if (auto* endpoint = endpoint_of(content)) endpoint->pieces->page_gone();
}

void close_bridge_replies(WebKitUserContentManager* content) {
  if (auto* endpoint = endpoint_of(content)) endpoint->channels->close_all();
}

}  // namespace shell
